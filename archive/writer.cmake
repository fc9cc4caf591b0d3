# archive_writer: builds archives (stored and imploded members, traditional
# encryption) and .zip copies of them; the implode compressor lives here.
dt_library(archive_writer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/implode_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shannon_fano.cpp
  DEPS Threads::Threads
  PRIVATE hostio)

dt_test(archive_writer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_test.cpp
  DEPS archive_writer archive hostio)

# The codec corpus the test compresses: generated, the same bytes on every machine.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(codec_corpus ${CMAKE_BINARY_DIR}/corpus/codec)
set(codec_corpus_files "")
foreach(f prose.txt licences.txt headers.h screen.raw code.bin all.bin)
  list(APPEND codec_corpus_files ${codec_corpus}/${f})
endforeach()
add_custom_command(OUTPUT ${codec_corpus_files}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/make-codec-corpus ${codec_corpus}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-codec-corpus
  COMMENT "Generating the codec corpus")
add_custom_target(codec_corpus DEPENDS ${codec_corpus_files})
add_dependencies(archive_writer_test codec_corpus)
target_compile_definitions(archive_writer_test PRIVATE DT_CODEC_CORPUS="${codec_corpus}")
