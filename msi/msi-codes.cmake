# The package's version and codes, for make-msi.cmake and for the tests that look for an installed
# package by its product code.
set(VANTOR_MSI_UPGRADE_CODE 903BEC25-B7B8-4EA3-9A50-62E677BB7048 CACHE INTERNAL "")

# vantor_suite_version(OUT): the suite version the bootstrap installs, as the setup program's texts
# have it (kSuiteVersion).
function(vantor_suite_version out)
  file(STRINGS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../setup/text/setup_text.h" _line REGEX "kSuiteVersion\\[\\] = ")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+" _version "${_line}")
  if(NOT _version)
    message(FATAL_ERROR "make-msi: no kSuiteVersion in setup/text/setup_text.h")
  endif()
  set(${out} "${_version}" PARENT_SCOPE)
endfunction()

# vantor_msi_version(SUITE_VERSION OUT): the Windows Installer compares three fields of a version,
# each below 256.256.65536: the suite's a.b.c.d becomes a.b.(c*100+d), so 3.9.8.4 is 3.9.804.
function(vantor_msi_version suite_version out)
  if(NOT suite_version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "make-msi: the suite version '${suite_version}' is not a.b.c.d")
  endif()
  if(CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 654 OR CMAKE_MATCH_4 GREATER 99)
    message(FATAL_ERROR "make-msi: the suite version '${suite_version}' has no package version")
  endif()
  math(EXPR _build "${CMAKE_MATCH_3} * 100 + ${CMAKE_MATCH_4}")
  set(${out} "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${_build}" PARENT_SCOPE)
endfunction()

# vantor_msi_product_code(SUITE_VERSION OUT): one product code per version, derived from it.
function(vantor_msi_product_code suite_version out)
  vantor_msi_version("${suite_version}" _version)
  string(UUID _code NAMESPACE ${VANTOR_MSI_UPGRADE_CODE} NAME "ZevaUserTools.msi ${_version}" TYPE SHA1 UPPER)
  set(${out} "{${_code}}" PARENT_SCOPE)
endfunction()
