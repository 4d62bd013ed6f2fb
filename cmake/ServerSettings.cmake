# Built-in server and outside-service addresses. The release defaults name the
# service's own domain; the dev and ci presets override every one with names
# under .invalid so that nothing built there reaches an outside address.
set(MARALEN_PRIMARY_BASE_URL "https://api.maralen.kz" CACHE STRING "Primary server")
set(MARALEN_REGIONAL_READ_BASE_URL "" CACHE STRING "Regional read mirror (empty: none)")
set(MARALEN_REGIONAL_READ_HTTP_BASE_URL "" CACHE STRING "Plain-HTTP regional read fallback (empty: none)")
set(MARALEN_LEGACY_DOMAIN "maralen.app" CACHE STRING "Former domain of the service; it and its subdomains migrate to the primary server")
set(MARALEN_GEO_SERVICE_URLS "https://ipapi.co/json/;https://ipwho.is/;https://get.geojs.io/v1/ip/country.json" CACHE STRING "Outside geolocation services")
set(MARALEN_WIKIPEDIA_BASE_URL "https://kk.wikipedia.org" CACHE STRING "Kazakh Wikipedia")
set(MARALEN_GOOGLE_AUTHORIZATION_URL "https://accounts.google.com/o/oauth2/v2/auth" CACHE STRING "Google sign-in: the authorisation page opened in the browser")
set(MARALEN_GOOGLE_TOKEN_URL "https://oauth2.googleapis.com/token" CACHE STRING "Google sign-in: the token endpoint")
set(MARALEN_GOOGLE_SERVER_CLIENT_ID "" CACHE STRING "Google sign-in: the client id the server checks ID tokens against; empty: the server's own setting")

foreach(url IN LISTS MARALEN_PRIMARY_BASE_URL MARALEN_REGIONAL_READ_BASE_URL MARALEN_REGIONAL_READ_HTTP_BASE_URL MARALEN_GEO_SERVICE_URLS MARALEN_WIKIPEDIA_BASE_URL MARALEN_GOOGLE_AUTHORIZATION_URL MARALEN_GOOGLE_TOKEN_URL)
  if(url MATCHES "://([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[)")
    if(NOT url MATCHES "://(127\\.|\\[::1\\])")
      message(FATAL_ERROR "Server settings must name hosts, not IP addresses outside loopback: ${url}")
    endif()
  endif()
endforeach()
