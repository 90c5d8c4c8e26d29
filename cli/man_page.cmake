# Writes the orla(1) man page from the program's own help texts with help2man, so the page cannot drift
# from the options: the top-level help and version come through help2man, the whole help of every command
# the top-level help lists (and of the commands of those, such as orla pipewire install) and the
# parameter table are added as sections.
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

# The commands a help text lists under "Subcommands:", in its order.
function(listed_commands out help)
  string(REGEX MATCH "\nSubcommands:\n([^\n]+\n)+" block "${help}")
  string(REGEX MATCHALL "\n  [a-z0-9-]+" words "${block}")
  list(TRANSFORM words REPLACE "^\n  " "")
  set(${out} ${words} PARENT_SCOPE)
endfunction()

# Every command and the commands of each (orla pipewire install), with its whole help: its options from
# the command's own option table, as CLI11 prints them.
function(command_sections out)
  set(text "")
  capture(help ${ORLA} ${ARGN} --help)
  listed_commands(commands "${help}")
  foreach(command IN LISTS commands)
    capture(sub ${ORLA} ${ARGN} ${command} --help)
    preformatted(body "${sub}")
    list(JOIN ARGN " " path)
    string(STRIP "orla ${path} ${command}" title)
    string(REPLACE "  " " " title "${title}")
    string(APPEND text ".SS \"${title}\"\n${body}")
    listed_commands(nested "${sub}")
    if(nested)
      command_sections(inner ${ARGN} ${command})
      string(APPEND text "${inner}")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${STATIC} include)
command_sections(sections)
if(sections STREQUAL "")
  message(FATAL_ERROR "no commands found in the output of ${ORLA} --help")
endif()
string(APPEND include "\n[COMMANDS]\n${sections}")
capture(table ${ORLA} params)
preformatted(body "${table}")
string(APPEND include "\n[PARAMETERS]\n${body}")

get_filename_component(dir ${OUT} DIRECTORY)
file(WRITE ${dir}/orla.h2m.generated "${include}")
capture(ignored ${HELP2MAN} --no-info --no-discard-stderr --section=1
        "--name=render surround sound files for speakers, headphones or six channels"
        --source=ORLA --version-string=${VERSION} --include=${dir}/orla.h2m.generated --output=${OUT} ${ORLA})
