# Targets of our own code. Each target sees, as its include path, only its own folder and the
# folders of the libraries it links (see dt_folder_view): a header of a folder it does not
# link is not found. Its layer (cmake/Layers.cmake) is checked as well: a target whose
# include path reaches a folder of a layer its own does not use fails to build.
#
#   dt_library(NAME SOURCES... [DEPS libs...] [PRIVATE libs...])
#       a static library. DEPS: libraries its headers include (passed on to whoever links
#       it); PRIVATE: libraries only its sources use.
#   dt_executable(NAME SOURCES... [DEPS libs...])   a program in build/bin
#   dt_test(NAME SOURCES... [DEPS libs...])         a GoogleTest program registered with CTest
#   dt_benchmark(NAME SOURCES... [DEPS libs...])    a Google Benchmark program in build/bin
#       (not a test: run it by hand)

# The include directory that shows `folder` (a path below the repository's root, such as
# "archive" or "tools/pak") and nothing else: build/views/<id>/<folder> is a link to the
# folder. No folder of a layer holds a folder of another, so the link shows no more.
function(dt_folder_view folder out)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  set(view ${CMAKE_BINARY_DIR}/views/${id})
  get_property(made GLOBAL PROPERTY DT_VIEW_MADE_${id})
  if(NOT made)
    set_property(GLOBAL PROPERTY DT_VIEW_MADE_${id} TRUE)
    # Links only: removing the view leaves the folders it shows alone.
    file(REMOVE_RECURSE ${view})
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endif()
  set(${out} ${view} PARENT_SCOPE)
endfunction()

# The folder of the CMakeLists.txt being read, below the repository's root; it must be a
# folder of a layer.
function(dt_current_folder out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  dt_layer_of(${folder} layer)
  if(NOT layer)
    message(FATAL_ERROR "${folder}/ is in no layer: add it to cmake/Layers.cmake")
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# What every target of ours has: its folder's view, warnings as errors, the layer check.
function(dt_target_common name scope)
  dt_current_folder(folder)
  dt_folder_view(${folder} view)
  target_include_directories(${name} ${scope} ${view})
  target_compile_options(${name} PRIVATE ${DT_WARNINGS})
  set_property(TARGET ${name} PROPERTY DT_FOLDER ${folder})
  dt_add_layer_check(${name} ${folder})
  dt_layer_of(${folder} layer)
  if(layer STREQUAL "tests")
    dt_test_paths(${name})
  endif()
endfunction()

# Tests, benches and their helpers find the sources and the built archives and programs
# through these.
function(dt_test_paths name)
  target_compile_definitions(${name} PRIVATE DT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             DT_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

function(dt_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  dt_target_common(${name} PUBLIC)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE})
endfunction()

function(dt_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  dt_target_common(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# Tests run with the source tree's root as working directory unless they chdir.
function(dt_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  dt_target_common(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  dt_test_paths(${name})
  # The longest test takes a few seconds (a few tens under the sanitizers on two cores);
  # whole runs stop themselves with --max-time, so a fault fails a test instead of holding
  # it to this limit.
  # Codes derived from names use a station folder of the build's own, never the one of the
  # user running the tests (record/subject.h).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120
                                  ENVIRONMENT XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-station)
endfunction()

function(dt_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  dt_target_common(${name} PRIVATE)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  dt_test_paths(${name})
endfunction()

# A fuzz target: its source defines LLVMFuzzerTestOneInput. Every build makes NAME_replay
# (the target over tests/fuzz/replay_main.cpp) and registers it as the test NAME_replay,
# which runs the target over its seed corpus, tests/fuzz/corpus/NAME; with DT_LIBFUZZER
# (clang) NAME is also the libFuzzer program that scripts/fuzz runs. REPLAY_ONLY: the
# libFuzzer program is made beside the code it fuzzes.
#
#   dt_fuzz_target(NAME SOURCES... [DEPS libs...] [REPLAY_ONLY])
function(dt_fuzz_target name)
  cmake_parse_arguments(A "REPLAY_ONLY" "" "SOURCES;DEPS" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus ${corpus}")
  endif()
  dt_executable(${name}_replay SOURCES ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp
                DEPS ${A_DEPS} hostio)
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus})
  if(DT_LIBFUZZER AND NOT A_REPLAY_ONLY)
    dt_executable(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
