# cmake -P: writes release.json from its template with the digest of the bundled host.
# Inputs: HOST, TEMPLATE, OUTPUT, VERSION, EXTENSION_ID, PRODUCTION, DISTRIBUTION_READY.
foreach(input HOST TEMPLATE OUTPUT VERSION EXTENSION_ID PRODUCTION DISTRIBUTION_READY)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "write_release_json.cmake needs -D${input}=...")
  endif()
endforeach()
file(SHA256 "${HOST}" HOST_SHA256)
string(TOLOWER "${HOST_SHA256}" HOST_SHA256)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
