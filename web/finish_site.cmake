# Finishes the built site (cmake -P, after orla.wasm and the page's files are in place): writes the
# service worker with the list of files it caches and a version that changes with any of them, then
# precompresses every file for servers that send .gz and .br files as they are (gzip always, brotli where
# the build found it).
# Inputs: SITE_DIR, FILES (;-separated, relative to SITE_DIR, without sw.js), TEMPLATE, GZIP, BROTLI.
set(hashes "")
set(cached "'./'")
foreach(file IN LISTS FILES)
  file(SHA256 ${SITE_DIR}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  string(APPEND cached ", '${file}'")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 ORLA_WEB_VERSION)
set(ORLA_WEB_CACHED "${cached}")
configure_file(${TEMPLATE} ${SITE_DIR}/sw.js @ONLY)

foreach(file IN LISTS FILES ITEMS sw.js)
  set(path ${SITE_DIR}/${file})
  execute_process(COMMAND ${GZIP} -9 -n -f -k ${path} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${path}")
  endif()
  if(BROTLI)
    execute_process(COMMAND ${BROTLI} -q 11 -f -k ${path} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "brotli could not compress ${path}")
    endif()
  endif()
endforeach()
