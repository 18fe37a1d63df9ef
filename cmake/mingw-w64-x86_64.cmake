# Cross-compiling for 64-bit Windows with Debian's mingw-w64 posix toolchain
# (the win32-threads variant lacks std::mutex and std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PELMO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELMO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PELMO_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PELMO_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the mingw sysroot and from the prefixes the
# caller lists in CMAKE_PREFIX_PATH / CMAKE_FIND_ROOT_PATH; programs run on
# the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${PELMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
