# Cross-builds the Qt-free code for 64-bit Windows with Debian's MinGW-w64
# (the posix thread model, which std::thread and std::mutex need) and runs
# what it builds under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESSLY_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSLY_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSLY_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSLY_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSLY_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Never the build machine's .pc files: their -I/usr/include would pull the
# Linux headers into a Windows build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TESSLY_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Self-contained executables: no libstdc++/libgcc/winpthread DLLs to find
# beside them, under Wine or on a real machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the programs through Wine. Debian keeps the
# 64-bit loader outside PATH.
find_program(TESSLY_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TESSLY_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSLY_WINE64})
endif()
