# Cross-compiles for 64-bit Windows with mingw-w64 (Debian package
# g++-mingw-w64-x86-64-posix). Programs are linked statically, so qoify.exe
# needs no DLLs; wine runs the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# wine without its debugging channels: the build runs the tests once to list
# them, and wine64 alone would otherwise advise installing wine32 and print
# its err: lines on every start.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all wine)
