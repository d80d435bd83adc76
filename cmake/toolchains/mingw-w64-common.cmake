# Shared part of the mingw-w64 cross toolchains. The including file sets
# QRV150_MINGW_TRIPLE (x86_64-w64-mingw32 or i686-w64-mingw32).
#
# Uses Debian's posix-thread compilers (std::thread needs them) and links
# everything statically, so that qrv150hid.dll and the program import only
# Windows system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(triple ${QRV150_MINGW_TRIPLE})
set(CMAKE_C_COMPILER   ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER  ${triple}-windres)
set(CMAKE_AR           ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Target libraries: the mingw sysroot, then the static libpng and libjpeg that
# scripts/windows-deps builds for this target (WindowsImageLibs.cmake).
get_filename_component(QRV150_WINDOWS_DEPS
    "${CMAKE_CURRENT_LIST_DIR}/../../build/windows-deps/${triple}" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${QRV150_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages: both, so that JUCE's CMake folder on the build machine is found
# (its helper juceaide runs on the build machine, not the target).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${static_runtime}")
unset(static_runtime)
unset(triple)
