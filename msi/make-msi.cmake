# Builds ZevaUserTools.msi: cmake -DOUTPUT=... -DBOOTSTRAP=... -DACTIONS=... -DSUITE_VERSION=a.b.c.d
#   -DWXS=... -DCODEPAGE_IDT=... -P make-msi.cmake
# The same inputs give the same bytes: the product and package codes are derived from them, and the
# files in the cabinet and the summary's times are 2000-01-01.
foreach(_var OUTPUT BOOTSTRAP ACTIONS SUITE_VERSION WXS CODEPAGE_IDT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "make-msi: ${_var} is not given")
  endif()
endforeach()

# The Windows Installer compares three fields of a version, each below 256.256.65536: the suite's
# a.b.c.d becomes a.b.(c*100+d), so 3.9.8.4 is 3.9.804.
if(NOT SUITE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "make-msi: the suite version '${SUITE_VERSION}' is not a.b.c.d")
endif()
set(_major ${CMAKE_MATCH_1})
set(_minor ${CMAKE_MATCH_2})
set(_build ${CMAKE_MATCH_3})
set(_revision ${CMAKE_MATCH_4})
if(_major GREATER 255 OR _minor GREATER 255 OR _build GREATER 654 OR _revision GREATER 99)
  message(FATAL_ERROR "make-msi: the suite version '${SUITE_VERSION}' has no package version")
endif()
math(EXPR _build "${_build} * 100 + ${_revision}")
set(_product_version "${_major}.${_minor}.${_build}")

# One product code per version; the package code changes with every byte the package holds.
set(_upgrade_code 903BEC25-B7B8-4EA3-9A50-62E677BB7048)
string(UUID _product_code NAMESPACE ${_upgrade_code} NAME "ZevaUserTools.msi ${_product_version}" TYPE SHA1
  UPPER)
set(_contents "${_product_version}")
foreach(_file BOOTSTRAP ACTIONS WXS CODEPAGE_IDT)
  file(SHA256 "${${_file}}" _digest)
  string(APPEND _contents " ${_digest}")
endforeach()
string(UUID _package_code NAMESPACE ${_upgrade_code} NAME "package ${_contents}" TYPE SHA1 UPPER)

# The files as the cabinet keeps them: same names, a fixed time.
get_filename_component(_work "${OUTPUT}.work" ABSOLUTE)
file(REMOVE_RECURSE "${_work}")
file(MAKE_DIRECTORY "${_work}")
file(COPY_FILE "${BOOTSTRAP}" "${_work}/ZevaUserTools.exe")
file(COPY_FILE "${ACTIONS}" "${_work}/ZevaMsiActions.dll")
execute_process(COMMAND touch -d "2000-01-01 00:00:00 UTC" "${_work}/ZevaUserTools.exe" "${_work}/ZevaMsiActions.dll"
  COMMAND_ERROR_IS_FATAL ANY)

# The package's files are named relative to the work folder (wixl takes no absolute source paths).
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${_work}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "make-msi: ${ARGN} failed (${_rc}):\n${_out}")
  endif()
endfunction()

set(_msi "${_work}/ZevaUserTools.msi")
# msitools stamp the summary with the time they run: faketime makes that the files' fixed time.
set(_fixed_time faketime -f "2000-01-01 00:00:00")
run(${_fixed_time} wixl --arch x86 -o "${_msi}"
  -D "ProductCode=${_product_code}" -D "PackageCode=${_package_code}" -D "ProductVersion=${_product_version}"
  -D "SuiteVersion=${SUITE_VERSION}" "${WXS}")
# wixl makes a package code of its own: the summary gets the derived one, and the language's template.
# (Not through run(): the template's ";" would split it.)
execute_process(COMMAND ${_fixed_time} msibuild "${_msi}" -s "ZevaUserTools ${SUITE_VERSION}" "Zeva" "Intel;2052"
  "{${_package_code}}" WORKING_DIRECTORY "${_work}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "make-msi: msibuild -s failed (${_rc})")
endif()
# Code page 936 first, then the texts outside ASCII that wixl cannot take.
run(${_fixed_time} msibuild "${_msi}" -i "${CODEPAGE_IDT}")
run(${_fixed_time} msibuild "${_msi}" -q "UPDATE `Property` SET `Value` = 'Zeva数字证书客户端软件' WHERE `Property` = 'ProductName'")
file(RENAME "${_msi}" "${OUTPUT}")
file(REMOVE_RECURSE "${_work}")
