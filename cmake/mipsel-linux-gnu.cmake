# Cross build for the receiver: MIPS32 little-endian, Debian's mipsel cross toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
# The receiver's CPU: Debian's compiler defaults to MIPS32 Release 2, whose seb, ext and ins a
# Release 1 CPU does not run. The plug-in is built for Release 1, which runs on both.
set(TOBRIN_MIPS_ARCH -march=mips32)
set(CMAKE_FIND_ROOT_PATH /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(TOBRIN_MIPS_SYSROOT /usr/mipsel-linux-gnu)
