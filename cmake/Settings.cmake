# Built-in values of the settings. Each one is overridden at run time by the
# environment variable of the same meaning (see src/base/settings.hpp).
# The defaults of this repository point at the local stand-ins (pelmo-lab) on
# loopback, so a plain build talks to nothing but this machine. Secrets have
# no built-in value: they come from the environment only.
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
