# libdeflate (deflate, inflate, CRC-32) and LZ4, the same code on every platform so that one
# compression level gives the same bytes everywhere. Linux links Debian's libraries; Debian builds
# neither for mingw nor for WebAssembly, so the Windows and browser builds compile the sources of
# Debian's own source packages, which scripts/setup-debian unpacks under TESSALY_THIRD_PARTY_SOURCES.
set(TESSALY_THIRD_PARTY_SOURCES "/usr/local/src/tessaly" CACHE PATH
    "Where scripts/setup-debian unpacks the source packages of libdeflate and lz4")

if(WIN32 OR EMSCRIPTEN)
  file(GLOB _deflate_dirs LIST_DIRECTORIES true "${TESSALY_THIRD_PARTY_SOURCES}/libdeflate-*")
  file(GLOB _lz4_dirs LIST_DIRECTORIES true "${TESSALY_THIRD_PARTY_SOURCES}/lz4-*")
  list(FILTER _deflate_dirs EXCLUDE REGEX "\\.(gz|xz|dsc)$")
  list(FILTER _lz4_dirs EXCLUDE REGEX "\\.(gz|xz|dsc)$")
  if(NOT _deflate_dirs OR NOT _lz4_dirs)
    message(FATAL_ERROR "The sources of libdeflate and lz4 are not under ${TESSALY_THIRD_PARTY_SOURCES}: "
                        "run scripts/setup-debian (as root) first")
  endif()
  list(GET _deflate_dirs 0 _deflate)
  list(GET _lz4_dirs 0 _lz4)

  add_library(tessaly_libdeflate STATIC
    ${_deflate}/lib/utils.c ${_deflate}/lib/crc32.c ${_deflate}/lib/adler32.c
    ${_deflate}/lib/deflate_compress.c ${_deflate}/lib/deflate_decompress.c
    ${_deflate}/lib/zlib_compress.c ${_deflate}/lib/zlib_decompress.c
    ${_deflate}/lib/gzip_compress.c ${_deflate}/lib/gzip_decompress.c
    ${_deflate}/lib/x86/cpu_features.c ${_deflate}/lib/arm/cpu_features.c)
  target_include_directories(tessaly_libdeflate SYSTEM PUBLIC ${_deflate})
  target_compile_definitions(tessaly_libdeflate PUBLIC LIBDEFLATE_STATIC)
  # -O3 in the browser: its CRC-32 is the portable table code, and the build checksums every byte.
  target_compile_options(tessaly_libdeflate PRIVATE $<IF:$<BOOL:${EMSCRIPTEN}>,-O3,-O2> -w)

  add_library(tessaly_lz4 STATIC ${_lz4}/lib/lz4.c)
  target_include_directories(tessaly_lz4 SYSTEM PUBLIC ${_lz4}/lib)
  target_compile_options(tessaly_lz4 PRIVATE -O2 -w)
else()
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(LIBDEFLATE_LIBRARY NAMES deflate REQUIRED)
  add_library(tessaly_libdeflate INTERFACE)
  target_include_directories(tessaly_libdeflate SYSTEM INTERFACE ${LIBDEFLATE_INCLUDE_DIR})
  target_link_libraries(tessaly_libdeflate INTERFACE ${LIBDEFLATE_LIBRARY})

  find_path(LZ4_INCLUDE_DIR lz4.h REQUIRED)
  find_library(LZ4_LIBRARY NAMES lz4 REQUIRED)
  add_library(tessaly_lz4 INTERFACE)
  target_include_directories(tessaly_lz4 SYSTEM INTERFACE ${LZ4_INCLUDE_DIR})
  target_link_libraries(tessaly_lz4 INTERFACE ${LZ4_LIBRARY})
endif()
