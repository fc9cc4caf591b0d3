# Cross-building for 64-bit Windows on Debian with its MinGW-w64 toolchain, posix thread
# model (std::thread and std::mutex through winpthreads), and the Windows builds of the
# libraries that `scripts/install-deps windows` made from Debian's source packages.
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DDT_WINDOWS_DEPS=DIR
#
# DIR defaults to the cache folder install-deps writes (scripts/build-windows passes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DT_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DT_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DT_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${DT_MINGW}-windres)

if(NOT DT_WINDOWS_DEPS)
  if(DEFINED ENV{DT_WINDOWS_DEPS})
    set(DT_WINDOWS_DEPS $ENV{DT_WINDOWS_DEPS})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(DT_WINDOWS_DEPS $ENV{XDG_CACHE_HOME}/dostests/windows-deps/prefix)
  else()
    set(DT_WINDOWS_DEPS $ENV{HOME}/.cache/dostests/windows-deps/prefix)
  endif()
endif()
# Passed on to try_compile's own projects as well.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DT_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${DT_MINGW} ${DT_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks at the Windows libraries only, never at the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${DT_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# The programs run by wine; CMake runs nothing of the target itself while it configures.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
