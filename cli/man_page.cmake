# Writes the orla(1) man page from the program's own help texts with help2man, so the page cannot drift
# from the options: the top-level help and version come through help2man, the help of each command and
# the parameter table are added as sections.
#   cmake -DORLA=<program> -DHELP2MAN=<help2man> -DVERSION=<x.y.z> -DSTATIC=<orla.h2m> -DOUT=<orla.1>
#         -P man_page.cmake
cmake_minimum_required(VERSION 3.25)

function(capture out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}\n${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text shown as it is: no fill; backslashes, minus signs and leading dots and quotes escaped for roff.
function(preformatted out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

# A sanitizer build's program must not fail the build over the allocations of a help text.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

file(READ ${STATIC} include)
string(APPEND include "\n[COMMANDS]\n")
foreach(command render demo)
  capture(help ${ORLA} ${command} --help)
  preformatted(body "${help}")
  string(APPEND include ".SS orla ${command}\n${body}")
endforeach()
capture(table ${ORLA} params)
preformatted(body "${table}")
string(APPEND include "\n[PARAMETERS]\n${body}")

get_filename_component(dir ${OUT} DIRECTORY)
file(WRITE ${dir}/orla.h2m.generated "${include}")
capture(ignored ${HELP2MAN} --no-info --no-discard-stderr --section=1
        "--name=render surround sound files for speakers, headphones or six channels"
        --source=ORLA --version-string=${VERSION} --include=${dir}/orla.h2m.generated --output=${OUT} ${ORLA})
