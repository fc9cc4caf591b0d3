# What a build for Windows (cmake/mingw-w64-x86_64.cmake) does differently. The sources are
# the same; hostio/ gives the host system's side (hostio/windows/), and frontend/'s window
# system file has a Windows side beside the X11 one.
#
# - No unit tests, benches or build-time tools of the assets: the tests run on Linux, and the
#   archives (pics.dat, lab.pak) are the same bytes on every system, so the Windows package
#   takes them from a Linux build (scripts/build-windows). The font tables are made at build
#   time by the Windows generator, run under wine. Of the tools only export-dataset is made
#   (dt_windows_tools).
# - Every program carries cmake/windows/utf8.manifest and links the C++ and GCC run-time
#   libraries and winpthread statically (-static: the imported libraries stay DLLs), so the
#   zip holds only the DLLs of SDL2, libpng, zlib and utf8proc.
set(DT_TESTS OFF)
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN
                        SDL_MAIN_HANDLED __USE_MINGW_ANSI_STDIO=1)
add_link_options(-static)
enable_language(RC)
set(DT_WINDOWS_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/windows/utf8.rc)

# The archives pics.dat and lab.pak of the Linux build DT_LINUX_BUILD (its assets/), copied
# into this build's assets/ as the targets pics_dat and lab_pak that the Linux build has.
set(DT_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH "A Linux build whose archives the Windows build takes")
function(dt_windows_assets)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/assets)
  foreach(pair pics_dat:pics.dat lab_pak:lab.pak)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 target)
    list(GET pair 1 file)
    set(from ${DT_LINUX_BUILD}/assets/${file})
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/assets/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${from} ${CMAKE_BINARY_DIR}/assets/${file}
      DEPENDS ${from} COMMENT "${file} from the Linux build ${DT_LINUX_BUILD}" VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${CMAKE_BINARY_DIR}/assets/${file})
  endforeach()
endfunction()

# The programs of the zip find their data in data/ beside them (scripts/build-windows).
function(dt_windows_data_folder)
  target_compile_definitions(frontend PRIVATE DT_DATA_FROM_BIN="data")
endfunction()

# Of tools/export only export-dataset goes into the zip: the bench beside it, which runs the
# Linux build's programs, is not made.
function(dt_windows_tools)
  set_target_properties(export-bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
endfunction()
