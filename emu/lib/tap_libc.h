// Included first into the plug-in's sources when the emulator cannot give them its "libc.so.0"
// by deep binding: linked into the unit tests and fuzz targets, or built with the sanitizers,
// whose runtime refuses deep binding. Their open, write and close then go to the emulator by
// names no other library defines.
#pragma once
#define open tapemu_tap_open
#define write tapemu_tap_write
#define close tapemu_tap_close
