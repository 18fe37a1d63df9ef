# A release configure of the project, run as a CTest test in script mode:
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -P release_settings_test.cmake
# 1. Missing settings fail the configure, and every missing one is named.
# 2. With every setting given, values holding a quote, a backslash, a tab and
#    text that looks like an escape reach the program byte for byte.
# 3. The same folder configured again without them fails: nothing is kept
#    from the earlier configure.
# 4. A production backend URL that is not https:// fails, and is named.
set(names PELMO_CONTENT_HOST PELMO_REFERENCE_HOST PELMO_IP_WEB_ADDRESS PELMO_API_TEST PELMO_API_STAGING
    PELMO_API_PRODUCTION PELMO_FONTLIB_API_TEST PELMO_FONTLIB_API_STAGING PELMO_FONTLIB_API_PRODUCTION
    PELMO_PROXY_URL PELMO_DEVICE_ID PELMO_ERROR_DSN PELMO_SERVER_ADDRESS PELMO_PORTAL_PROBE_URL
    PELMO_PORTAL_PROBE_ANSWER
    PELMO_SIGNING_KEY PELMO_LOGIN_NAME PELMO_LOGIN_PASSWORD)
set(unset_all)
foreach(n IN LISTS names)
  list(APPEND unset_all --unset=${n})
endforeach()
set(tab "\t")
set(tricky "https://api.example/a\"b\\c${tab}d\\x41\\n??=")
set(key "k\"e\\y${tab}é")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(configure ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -G Ninja -DPELMO_RELEASE_SETTINGS=ON -DPELMO_BUILD_GUI=OFF
    -DPELMO_BUILD_TESTS=OFF)

function(expect_failure dir what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${unset_all} ${ARGN} ${configure} -B "${dir}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${what}: the release configure passed")
  endif()
  set(out "${out}${err}")
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  set(_given ${ARGN})
  foreach(n IN LISTS names)
    if(NOT "${_given}" MATCHES "(^|;)${n}=[^;]")
      string(FIND "${out}" "${n}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${what}: the failure does not name ${n}:\n${out}")
      endif()
    endif()
  endforeach()
endfunction()

# 1. Two settings missing (one endpoint, one secret), one given but empty.
set(partial)
foreach(n IN LISTS names)
  if(NOT n MATCHES "^(PELMO_API_TEST|PELMO_LOGIN_PASSWORD|PELMO_DEVICE_ID)$")
    list(APPEND partial "${n}=value")
  endif()
endforeach()
list(APPEND partial "PELMO_DEVICE_ID=")
expect_failure("${WORK_DIR}/partial" "two settings missing, one empty" ${partial})

# 2. Everything given.
set(all)
foreach(n IN LISTS names)
  if(n STREQUAL "PELMO_API_PRODUCTION")
    list(APPEND all "${n}=${tricky}")
  elseif(n STREQUAL "PELMO_SIGNING_KEY")
    list(APPEND all "${n}=${key}")
  elseif(n STREQUAL "PELMO_FONTLIB_API_PRODUCTION")
    list(APPEND all "${n}=HTTPS://fontlib.example")
  else()
    list(APPEND all "${n}=plain-${n}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${unset_all} ${all} ${configure} -B "${WORK_DIR}/full"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "release configure with every setting failed:\n${out}${err}")
endif()
file(GLOB_RECURSE header "${WORK_DIR}/full/*/settings_defaults.hpp")
file(READ "${header}" text)
foreach(secret IN ITEMS "plain-PELMO_LOGIN_PASSWORD" "plain-PELMO_LOGIN_NAME")
  string(FIND "${text}" "${secret}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the header holds a secret as readable text")
  endif()
endforeach()
file(WRITE "${WORK_DIR}/probe.cpp" [=[
#include "settings_defaults.hpp"
#include <cstdio>
int main() {
  std::fputs(pelmo::defaults::kApiProduction, stdout);
  std::fputc('|', stdout);
  std::fputs(pelmo::defaults::kSigningKey, stdout);
  std::fputc('|', stdout);
  std::fputs(pelmo::defaults::kContentHost, stdout);
  return 0;
}
]=])
get_filename_component(header_dir "${header}" DIRECTORY)
execute_process(COMMAND "${CXX}" -std=c++20 -Wall -Werror -I "${header_dir}" "${WORK_DIR}/probe.cpp"
                        -o "${WORK_DIR}/probe" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generated header does not compile:\n${err}")
endif()
execute_process(COMMAND "${WORK_DIR}/probe" OUTPUT_VARIABLE got)
set(want "${tricky}|${key}|plain-PELMO_CONTENT_HOST")
if(NOT got STREQUAL want)
  message(FATAL_ERROR "values changed on their way into the program:\n want [${want}]\n got  [${got}]")
endif()

# 3. The same folder without the settings.
expect_failure("${WORK_DIR}/full" "a second configure without the settings")

# 4. Everything given, one production backend in the clear.
set(plain ${all})
list(FILTER plain EXCLUDE REGEX "^PELMO_API_PRODUCTION=")
list(APPEND plain "PELMO_API_PRODUCTION=http://api.example")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${unset_all} ${plain} ${configure} -B "${WORK_DIR}/plain"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " err "${out}${err}")
string(FIND "${err}" "not an https:// URL: PELMO_API_PRODUCTION" at)
if(rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "an http:// production backend was not refused by name:\n${err}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "release settings: missing ones named, values byte for byte, nothing kept, https only")
