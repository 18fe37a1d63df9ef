# Project-wide compiler flags; every target of ours calls pelmo_warnings().
# Sources are UTF-8 without a byte-order mark: cl is told so with /utf-8
# (source and execution character set), or every Chinese literal would be
# read in the machine's ANSI code page.
function(pelmo_warnings target)
  if(WIN32)
    # The same Windows headers for cl and mingw: no min/max macros.
    target_compile_definitions(${target} PRIVATE NOMINMAX)
  endif()
  if(MSVC)
    target_compile_options(${target} PRIVATE /utf-8 /W4 /permissive- /Zc:__cplusplus /EHsc)
    if(PELMO_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                         -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
                         -Woverloaded-virtual -Wconversion -Wno-sign-conversion)
  if(PELMO_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
