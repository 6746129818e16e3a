#!/bin/sh
# Compiler and linker launcher: runs the mingw compiler it is given as its posix-threads variant
# (i686-w64-mingw32-g++ becomes i686-w64-mingw32-g++-posix). The unit-test framework needs
# std::mutex, which the win32 thread model of these compilers lacks; the test programs use this,
# while the shipped binaries keep the win32 model. Both link their runtime statically.
compiler=$1
shift
exec "$compiler-posix" "$@"
