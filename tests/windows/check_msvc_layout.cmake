# Checks the slot order that a host compiled by Microsoft's compiler sees in the public header, using clang
# in MSVC mode (i686-pc-windows-msvc or x86_64-pc-windows-msvc): slot 0 the scalar deleting destructor, slots 1 to 12 the public
# operations in their fixed order.
#   cmake -DCLANGXX=... -DINCLUDE_DIR=... -DSOURCE=... -DWORK_DIR=... -DTRIPLE=... -P check_msvc_layout.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CLANGXX} --target=${TRIPLE} -std=c++17 -ffreestanding -fno-rtti -c -I${INCLUDE_DIR}
          -Xclang -fdump-vtable-layouts ${SOURCE} -o ${WORK_DIR}/msvc_host_layout.obj
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "clang in MSVC mode failed (${rc}):\n${errors}")
endif()
string(REGEX MATCH "VFTable indices for 'IZelTechWrapper' [^\n]*\n([^\n]+\n)+" base "${dump}")
string(REGEX MATCH "VFTable indices for 'IZelTechWrapperEx' [^\n]*\n([^\n]+\n)+" extended "${dump}")

set(expected_base
  "0|IZelTechWrapper::~IZelTechWrapper() [scalar deleting]"
  "1|IZelTechWrapper::IsConfigured()" "2|IZelTechWrapper::SetDeferredMode(bool)"
  "3|IZelTechWrapper::ApplyDeferred()" "4|IZelTechWrapper::Configure(uint32_t, uint32_t, uint32_t, bool)"
  "5|IZelTechWrapper::SetParameterBlob(uint32_t, const void *, uint32_t)"
  "6|IZelTechWrapper::SetParameter(uint32_t, int32_t)"
  "7|IZelTechWrapper::GetParameterBlob(uintptr_t, uintptr_t, uintptr_t)"
  "8|IZelTechWrapper::GetParameter(uint32_t, int32_t *)"
  "9|IZelTechWrapper::Process(const float *, uint32_t, float *)"
  "10|IZelTechWrapper::GetTechnologyId()")
set(expected_extended "11|IZelTechWrapperEx::Reserved1()" "12|IZelTechWrapperEx::Reserved2()")

function(rows_of text out)
  string(REGEX MATCHALL " *[0-9]+ \\| [^\n]+" lines "${text}")
  set(rows "")
  foreach(line IN LISTS lines)
    # "   4 | bool IZelTechWrapper::Configure(...)" -> "4|IZelTechWrapper::Configure(...)"
    string(REGEX REPLACE "^ *([0-9]+) \\| (.* )?([A-Za-z_]+::[^ ].*)$" "\\1|\\3" row "${line}")
    list(APPEND rows "${row}")
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

rows_of("${base}" base_rows)
rows_of("${extended}" extended_rows)
set(problems "")
foreach(kind base extended)
  foreach(row IN LISTS expected_${kind})
    if(NOT row IN_LIST ${kind}_rows)
      string(APPEND problems "  missing slot ${row}\n")
    endif()
  endforeach()
endforeach()
list(LENGTH base_rows n_base)
if(NOT n_base EQUAL 11)
  string(APPEND problems "  IZelTechWrapper has ${n_base} slots, expected 11\n")
endif()
if(problems)
  message(FATAL_ERROR "MSVC host layout differs:\n${problems}clang printed:\n${base}${extended}")
endif()
message(STATUS "MSVC host layout: scalar deleting destructor in slot 0, operations in slots 1 to 12")
