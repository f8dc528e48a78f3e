// Included first into the plug-in's sources when they are linked into the unit tests: their
// open, write and close go to the emulator, as a loaded TAP's do through its "libc.so.0".
#pragma once
#define open tapemu_unit_open
#define write tapemu_unit_write
#define close tapemu_unit_close
