# Built-in values of the settings. Each one is overridden at run time by the
# environment variable of the same meaning (see src/base/settings.hpp).
#
# A lab build (the default) points at the local stand-ins (pelmo-lab) on
# loopback, so it talks to nothing but this machine, and has no secrets.
#
# A release build (PELMO_RELEASE_SETTINGS=ON, the Windows folder a user is
# sent) takes every built-in value from the environment of the configure
# step instead: a user who double-clicks the program cannot set variables.
# Configuring fails, naming what is missing, unless every endpoint and every
# secret is given. Release values never enter the CMake cache, so a later
# configure of the same folder without them fails too, instead of keeping
# some values and losing others. They are written only into a generated
# header of the build folder, as byte lists, so that no value can change the
# meaning of the source it lands in.
option(PELMO_RELEASE_SETTINGS "Take built-in settings (and secrets) from the build environment" OFF)

set(PELMO_ENDPOINT_SETTINGS PELMO_CONTENT_HOST PELMO_REFERENCE_HOST PELMO_IP_WEB_ADDRESS PELMO_API_TEST
    PELMO_API_STAGING PELMO_API_PRODUCTION PELMO_FONTLIB_API_TEST PELMO_FONTLIB_API_STAGING
    PELMO_FONTLIB_API_PRODUCTION PELMO_PROXY_URL PELMO_DEVICE_ID PELMO_ERROR_DSN PELMO_SERVER_ADDRESS
    PELMO_PORTAL_PROBE_URL PELMO_PORTAL_PROBE_ANSWER)
set(PELMO_SECRET_SETTINGS PELMO_SIGNING_KEY PELMO_LOGIN_NAME PELMO_LOGIN_PASSWORD)

# The lab's values.
set(_pelmo_lab_PELMO_CONTENT_HOST "127.0.0.1:48443")
set(_pelmo_lab_PELMO_REFERENCE_HOST "127.0.0.1:48444")
set(_pelmo_lab_PELMO_IP_WEB_ADDRESS "127.0.0.1:48080")
set(_pelmo_lab_PELMO_API_TEST "http://127.0.0.1:48090")
set(_pelmo_lab_PELMO_API_STAGING "http://127.0.0.1:48091")
set(_pelmo_lab_PELMO_API_PRODUCTION "https://127.0.0.1:48445")
set(_pelmo_lab_PELMO_FONTLIB_API_TEST "http://127.0.0.1:48092")
set(_pelmo_lab_PELMO_FONTLIB_API_STAGING "http://127.0.0.1:48093")
set(_pelmo_lab_PELMO_FONTLIB_API_PRODUCTION "https://127.0.0.1:48446")
set(_pelmo_lab_PELMO_PROXY_URL "http://127.0.0.1:48888")
set(_pelmo_lab_PELMO_DEVICE_ID "0123456789abcdef")
set(_pelmo_lab_PELMO_ERROR_DSN "http://publickey@127.0.0.1:48999/1")
set(_pelmo_lab_PELMO_SERVER_ADDRESS "127.0.0.1")
# The sign-in page probe: a plain-HTTP URL and the answer it gives when no
# sign-in page is in the way ("STATUS" or "STATUS BODY").
set(_pelmo_lab_PELMO_PORTAL_PROBE_URL "http://127.0.0.1:48080/portal-probe")
set(_pelmo_lab_PELMO_PORTAL_PROBE_ANSWER "204")

# pelmo_c_bytes(TEXT OUT): TEXT as the initialiser list of a char array,
# one '\xNN' per byte and a terminating '\0', e.g. {'\x61','\0'}.
function(pelmo_c_bytes text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(${out} "{${bytes}'\\0'}" PARENT_SCOPE)
endfunction()

set(_pelmo_missing)
foreach(name IN LISTS PELMO_ENDPOINT_SETTINGS PELMO_SECRET_SETTINGS)
  if(PELMO_RELEASE_SETTINGS)
    # A variable that is set but empty counts as missing: an empty endpoint
    # or key is never a real release value.
    if("$ENV{${name}}" STREQUAL "")
      list(APPEND _pelmo_missing ${name})
    endif()
    set(_value "$ENV{${name}}")
  elseif(name IN_LIST PELMO_ENDPOINT_SETTINGS)
    set(${name} "${_pelmo_lab_${name}}" CACHE STRING "built-in value of ${name} (lab build)")
    set(_value "${${name}}")
  else()
    set(_value "")
  endif()
  pelmo_c_bytes("${_value}" ${name}_BYTES)
endforeach()
pelmo_c_bytes("${PROJECT_VERSION}" PELMO_VERSION_BYTES)

if(PELMO_RELEASE_SETTINGS)
  if(_pelmo_missing)
    list(JOIN _pelmo_missing ", " _pelmo_list)
    message(FATAL_ERROR "A release build needs every endpoint and secret from the environment of "
                        "the configure step; not given: ${_pelmo_list}")
  endif()
  # The production backends get the signed reports and the login: never in
  # the clear.
  set(_pelmo_plain)
  foreach(name IN ITEMS PELMO_API_PRODUCTION PELMO_FONTLIB_API_PRODUCTION)
    string(TOLOWER "$ENV{${name}}" _value)
    if(NOT _value MATCHES "^https://.")
      list(APPEND _pelmo_plain ${name})
    endif()
  endforeach()
  if(_pelmo_plain)
    list(JOIN _pelmo_plain ", " _pelmo_list)
    message(FATAL_ERROR "A release build sends to its production backends over https only; "
                        "not an https:// URL: ${_pelmo_list}")
  endif()
  set(PELMO_BUILD_KIND "release")
  set(PELMO_VERSION_TEXT "${PROJECT_VERSION}")
  message(STATUS "Release settings: every endpoint and secret was given by the build environment")
else()
  set(PELMO_BUILD_KIND "lab")
  # What Explorer shows of a lab build's version says what it is.
  set(PELMO_VERSION_TEXT "${PROJECT_VERSION} (lab build: talks to the local stand-ins only)")
endif()
