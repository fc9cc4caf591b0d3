# Compiles the sources of one layering probe as the build would compile them, without the
# build: each source's command is taken from compile_commands.json (the target's include
# path, definitions and flags as CMake recorded them) and run with -fsyntax-only, so that
# nothing is written into the build tree and nothing of the tree is built. The compiler's
# messages are printed; the script fails when any source fails to compile.
#
#   cmake -DCOMMANDS=build/compile_commands.json "-DSOURCES=a.cpp|b.cpp" -P compile_probe.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" SOURCES "${SOURCES}")
file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(failed "")
foreach(source ${SOURCES})
  set(command "")
  foreach(i RANGE ${last})
    string(JSON file GET "${json}" ${i} file)
    if(file STREQUAL source)
      string(JSON command GET "${json}" ${i} command)
      string(JSON directory GET "${json}" ${i} directory)
      break()
    endif()
  endforeach()
  if(command STREQUAL "")
    message(FATAL_ERROR "no compile command for ${source} in ${COMMANDS}")
  endif()
  separate_arguments(words UNIX_COMMAND "${command}")
  # The object and dependency files the build would write are left out.
  set(args "")
  set(skip FALSE)
  foreach(w ${words})
    if(skip)
      set(skip FALSE)
    elseif(w MATCHES "^-(o|MF|MT|MQ)$")
      set(skip TRUE)
    elseif(NOT w MATCHES "^-(MD|MMD)$")
      list(APPEND args "${w}")
    endif()
  endforeach()
  execute_process(COMMAND ${args} -fsyntax-only WORKING_DIRECTORY "${directory}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${source}: ${out}")
  if(NOT status EQUAL 0)
    list(APPEND failed ${source})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "did not compile: ${failed}")
endif()
