# liblzma and libcrypto as the imported targets vantor::lzma and vantor::crypto.
# Natively they are Debian's; for Windows the static builds that scripts/build-deps.sh makes in the
# cache (VANTOR_DEPS_PREFIX, by default deps/<triplet> in the cache folder that scripts/env.sh names).

if(WIN32)
  if(NOT VANTOR_DEPS_PREFIX)
    # The scripts' own settings name the cache folder, so the build looks where build-deps.sh wrote.
    execute_process(
      COMMAND bash -c ". \"$1\" && printf %s \"$VANTOR_CACHE\"" env.sh "${CMAKE_CURRENT_LIST_DIR}/../scripts/env.sh"
      OUTPUT_VARIABLE _cache
      RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0 OR _cache STREQUAL "")
      message(FATAL_ERROR "scripts/env.sh named no cache folder (${_status}): pass -DVANTOR_DEPS_PREFIX=...")
    endif()
    set(VANTOR_DEPS_PREFIX "${_cache}/deps/${VANTOR_TRIPLET}" CACHE PATH "Cross-built liblzma and libcrypto")
  endif()
  foreach(_lib lzma crypto)
    if(NOT EXISTS "${VANTOR_DEPS_PREFIX}/lib/lib${_lib}.a")
      message(FATAL_ERROR "lib${_lib}.a is missing in ${VANTOR_DEPS_PREFIX}: run scripts/setup-machine.sh")
    endif()
  endforeach()
  add_library(vantor::lzma STATIC IMPORTED)
  set_target_properties(vantor::lzma PROPERTIES
    IMPORTED_LOCATION "${VANTOR_DEPS_PREFIX}/lib/liblzma.a"
    INTERFACE_INCLUDE_DIRECTORIES "${VANTOR_DEPS_PREFIX}/include"
    INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
  # libcrypto is built without sockets or certificate stores (scripts/build-deps.sh): what it still
  # calls of Windows is in advapi32 (random seed, event log) and user32 (message box for fatal errors).
  add_library(vantor::crypto STATIC IMPORTED)
  set_target_properties(vantor::crypto PROPERTIES
    IMPORTED_LOCATION "${VANTOR_DEPS_PREFIX}/lib/libcrypto.a"
    INTERFACE_INCLUDE_DIRECTORIES "${VANTOR_DEPS_PREFIX}/include"
    INTERFACE_LINK_LIBRARIES "user32;advapi32")
else()
  find_package(LibLZMA REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  add_library(vantor::lzma INTERFACE IMPORTED)
  target_link_libraries(vantor::lzma INTERFACE LibLZMA::LibLZMA)
  add_library(vantor::crypto INTERFACE IMPORTED)
  target_link_libraries(vantor::crypto INTERFACE OpenSSL::Crypto)
endif()
