// "libdl.so.0" as the emulator serves it to a TAP: empty; the loader functions come from the C
// library.
