# The archive reader (library `archive`) and its tests.
dt_library(archive
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/container.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/bit_input.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/stored_reader.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/implode_decoder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/decrypt.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/crc32.cpp
  DEPS pc)

dt_test(archive_reader_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/reader_test.cpp
  DEPS archive hostio)
