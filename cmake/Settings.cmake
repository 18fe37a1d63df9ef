# Built-in values of the settings. Each one is overridden at run time by the
# environment variable of the same meaning (see src/base/settings.hpp).
# The defaults of this repository point at the local stand-ins (pelmo-lab) on
# loopback, so a plain build talks to nothing but this machine. Secrets have
# no built-in value: they come from the environment only.
#
# A release build (PELMO_RELEASE_SETTINGS=ON, the Windows folder a user is
# sent) takes its built-in values from the environment of the build instead:
# a user who double-clicks the program cannot set variables. The endpoints
# become cache variables; the secrets go only into a generated header of the
# build folder, never into the cache, a log or the repository. The build says
# which settings the environment did not give.
option(PELMO_RELEASE_SETTINGS "Take built-in settings (and secrets) from the build environment" OFF)

set(PELMO_ENDPOINT_SETTINGS PELMO_CONTENT_HOST PELMO_REFERENCE_HOST PELMO_IP_WEB_ADDRESS PELMO_API_TEST
    PELMO_API_STAGING PELMO_API_PRODUCTION PELMO_FONTLIB_API_TEST PELMO_FONTLIB_API_STAGING
    PELMO_FONTLIB_API_PRODUCTION PELMO_PROXY_URL PELMO_DEVICE_ID PELMO_ERROR_DSN PELMO_SERVER_ADDRESS)
set(PELMO_SECRET_SETTINGS PELMO_SIGNING_KEY PELMO_LOGIN_NAME PELMO_LOGIN_PASSWORD)

set(_pelmo_not_given)
if(PELMO_RELEASE_SETTINGS)
  foreach(name IN LISTS PELMO_ENDPOINT_SETTINGS)
    if(DEFINED ENV{${name}})
      set(${name} "$ENV{${name}}" CACHE STRING "" FORCE)
    else()
      list(APPEND _pelmo_not_given ${name})
    endif()
  endforeach()
endif()

set(PELMO_CONTENT_HOST "127.0.0.1:48443" CACHE STRING "ContentHost, host[:port]")
set(PELMO_REFERENCE_HOST "127.0.0.1:48444" CACHE STRING "ReferenceHost, host[:port]")
set(PELMO_IP_WEB_ADDRESS "127.0.0.1:48080" CACHE STRING "IpWebAddress, IPv4:port")
set(PELMO_API_TEST "http://127.0.0.1:48090" CACHE STRING "product backend, test")
set(PELMO_API_STAGING "http://127.0.0.1:48091" CACHE STRING "product backend, staging")
set(PELMO_API_PRODUCTION "https://127.0.0.1:48445" CACHE STRING "product backend, production")
set(PELMO_FONTLIB_API_TEST "http://127.0.0.1:48092" CACHE STRING "font-library backend, test")
set(PELMO_FONTLIB_API_STAGING "http://127.0.0.1:48093" CACHE STRING "font-library backend, staging")
set(PELMO_FONTLIB_API_PRODUCTION "https://127.0.0.1:48446" CACHE STRING "font-library backend, production")
set(PELMO_PROXY_URL "http://127.0.0.1:48888" CACHE STRING "ProxyUrl")
set(PELMO_DEVICE_ID "0123456789abcdef" CACHE STRING "device-id prefix, 16 lowercase hex digits")
set(PELMO_ERROR_DSN "http://publickey@127.0.0.1:48999/1" CACHE STRING "error-reporting DSN")
set(PELMO_SERVER_ADDRESS "127.0.0.1" CACHE STRING "server address written into config.yaml")

# The secrets as byte lists for the generated header (any byte is safe in it).
function(pelmo_secret_bytes name out)
  set(bytes "")
  if(PELMO_RELEASE_SETTINGS AND DEFINED ENV{${name}})
    string(HEX "$ENV{${name}}" hex)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  elseif(PELMO_RELEASE_SETTINGS)
    set(_pelmo_not_given ${_pelmo_not_given} ${name} PARENT_SCOPE)
  endif()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
pelmo_secret_bytes(PELMO_SIGNING_KEY PELMO_SIGNING_KEY_BYTES)
pelmo_secret_bytes(PELMO_LOGIN_NAME PELMO_LOGIN_NAME_BYTES)
pelmo_secret_bytes(PELMO_LOGIN_PASSWORD PELMO_LOGIN_PASSWORD_BYTES)

if(PELMO_RELEASE_SETTINGS)
  if(_pelmo_not_given)
    list(JOIN _pelmo_not_given ", " _pelmo_list)
    message(WARNING "Release settings not given by the build environment (built-in defaults or empty "
                    "values are used): ${_pelmo_list}")
  else()
    message(STATUS "Release settings: every endpoint and secret was given by the build environment")
  endif()
endif()
