# Builds ZevaUserTools.msi: cmake -DOUTPUT=... -DBOOTSTRAP=... -DACTIONS=... [-DSUITE_VERSION=a.b.c.d]
#   -P make-msi.cmake
# SUITE_VERSION defaults to the one the setup program installs (a test builds an earlier one too).
# The same inputs give the same bytes: the product and package codes are derived from them, and the
# files in the cabinet and the summary's times are 2000-01-01.
foreach(_var OUTPUT BOOTSTRAP ACTIONS)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "make-msi: ${_var} is not given")
  endif()
endforeach()
set(WXS "${CMAKE_CURRENT_LIST_DIR}/ZevaUserTools.wxs")
set(CODEPAGE_IDT "${CMAKE_CURRENT_LIST_DIR}/_ForceCodepage.idt")

include("${CMAKE_CURRENT_LIST_DIR}/msi-codes.cmake")
if(NOT SUITE_VERSION)
  vantor_suite_version(SUITE_VERSION)
endif()
vantor_msi_version("${SUITE_VERSION}" _product_version)
# One product code per version; the package code changes with every byte the package holds.
set(_upgrade_code ${VANTOR_MSI_UPGRADE_CODE})
vantor_msi_product_code("${SUITE_VERSION}" _product_code)
string(REGEX REPLACE "[{}]" "" _product_code "${_product_code}")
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
