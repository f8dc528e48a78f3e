# How a TAP is compiled and linked, for this project's TAPs and for add_tap of the installed
# TapPlatform package alike.

# C++ without its runtime: the receiver has no libstdc++, so nothing in a TAP may need
# exceptions, RTTI, thread-safe statics or global constructors.
set(TAP_BASE_COMPILE_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics
  -fno-asynchronous-unwind-tables -fno-stack-protector -fvisibility=hidden -U_FORTIFY_SOURCE)
# The receiver's CPU: Debian's compiler defaults to MIPS32 Release 2, whose seb, ext and ins a
# Release 1 CPU does not run. A TAP is built for Release 1, which runs on both.
set(TAP_MIPS_ARCH -march=mips32)
# The module header sections directly behind .rodata (tap.ld), references bound inside the
# module, and as needed libraries exactly those given, in their order. No run path: the file must
# not depend on, or tell, where it was built.
set(TAP_BASE_LINK_OPTIONS -Wl,-Bsymbolic -Wl,--no-as-needed)
