// Diagnostics: a log file on the disk and the network terminals, never the screen.
#pragma once

#include <cstdint>

// Lines for the terminals (LogEntryKornexPrintf, TAP_MemAlloc_Chk).
extern char puffer[1024];
// The text of the last TimeFormat, with room for one more character and the terminator.
extern char sTimeStamp[25];

// Appends "YYYY-MM-DD HH:MM:SS message\r\n" to "Kornex.log" in "/ProgramFiles/Settings" (created
// when missing); with echo non-zero also sends "YYYY-MM-DD HH:MM:SS  KORNEX - message\n" to a
// terminal. The message is cut to 511 characters. The TAP's current folder is kept.
void LogEntryKornexPrintf(int echo, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes text with its terminating zero byte to the first of "/dev/pts/0" to "/dev/pts/19" that
// opens; dropped when none does.
void PrintNet(const char* text);

// TAP_MemAlloc(size); a null result is reported on the terminals when name (the caller) is given.
void* TAP_MemAlloc_Chk(const char* name, uint32_t size);

// The current date and time: Modified Julian Date in bits 31 to 16, hour in 15 to 8, minute in 7
// to 0. The seconds go to sec unless it is null.
uint32_t Now(uint8_t* sec);

// dateTime (as from Now) and sec as text in sTimeStamp, by format: 1 "HH:MM", 2 "HH:MM:SS",
// 3 "YYYY-MM-DD", 4 "YYYY-MM-DD HH:MM", 5 "YYYY-MM-DD HH:MM:SS", 6 "YYYYMMDD_HHMM", any other
// empty. Date 0 prints as 0000-00-00. Valid until the next call.
char* TimeFormat(uint32_t dateTime, uint32_t sec, int format);
