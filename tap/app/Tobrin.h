// The application: start-up, event handler, last-play record, launcher, deletion, hot keys.
#pragma once

#include <cstdint>

#include "tap.h"

extern "C" {
// Start-up, called once by the firmware; 1 keeps the module resident.
__attribute__((visibility("default"))) int TAP_Main(void);
// Every event: idle (0) runs the playback tracker, key (0x100) the key commands. The result is
// 0 for a key this module used, else param1.
__attribute__((visibility("default"))) uint32_t TAP_EventHandler(uint16_t event, uint32_t param1,
                                                                 uint32_t param2);
}

// Language column of the dialog texts: 0 English, 2 German.
extern int32_t lang;
// Hot key codes, compared with the whole 32-bit key code.
extern uint32_t Startkey;
extern uint32_t Delkey;
// Absolute path of the playing file at the latest capture; empty while nothing is captured.
extern char LastAbsFileName[2048];

// Last-play record (tb.lst). 1 when a file was read.
void ReadLastPlay(void);
void WriteLastPlay(void);

// Hot keys from tb.ini: 1 when a file was read, 0 when a new one was written.
int LoadINI(void);
void SaveINI(void);
