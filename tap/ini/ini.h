// INI settings files: found in a fixed list of folders, read whole into one buffer, changed key
// by key and written back. One file is open at a time.
//
// Format: lines of key "=" value; keys match without regard to ASCII case and are cut to 78
// characters; an occurrence directly behind "#" or ";" is a comment; there are no sections. All
// other text stays as it was, byte for byte; new settings are appended with CR LF.
#pragma once

#include <cstdint>

#include "tap.h"

// Where a file was found (INILocateFile, INIOpenFile) or is to be saved (INISaveFile).
enum : int {
  INI_LOC_NONE = 0,          // not found; failure of INIOpenFile; saved into "/ProgramFiles"
  INI_LOC_NEW = 1,           // INIOpenFile: found nowhere, an empty buffer made; as INI_LOC_NONE
  INI_LOC_CURRENT = 2,       // the folder current at the call
  INI_LOC_APP = 3,           // "/ProgramFiles/Settings/<appName>"
  INI_LOC_SETTINGS = 4,      // "/ProgramFiles/Settings"
  INI_LOC_PROGRAMFILES = 5,  // "/ProgramFiles"
};

// The open file's text, zero-terminated with zeros behind it, in a TAP_MemAlloc block of
// BufferSize bytes; null and 0 while nothing is open.
extern char* INIBuffer;
extern uint32_t BufferSize;

// Searches the current folder (ends the search), then "/ProgramFiles", "/ProgramFiles/Settings"
// and "/ProgramFiles/Settings/<appName>" (the last one holding the file counts). On a nonzero
// code the TAP stands in the folder that holds fileName; on 0 it is back where it was.
int INILocateFile(const char* fileName, const char* appName);

// Reads fileName whole into INIBuffer, with "\r\n" added behind a last line without a line end.
// The location code where it was found; INI_LOC_NEW with an empty 512-byte buffer when it exists
// nowhere; 0 when it cannot be read whole: not opened, out of memory, a short read, or a zero
// byte followed by anything but zero bytes (the text ends at the first zero byte, and a save
// would drop the rest; zero bytes alone are the tail that earlier saves left behind). A buffer
// may be left after 0, holding what was read; INICloseFile releases it. The TAP's folder is kept.
int INIOpenFile(const char* fileName, const char* appName);

// Writes the text as fileName in the folder of location (codes 0 and 1 stand for 5; the folders
// of 3 and 4 are created when missing): over an existing file in place, with one write, so that
// any call that fails leaves the old text or the new one. A text shorter than the file is
// followed by a line of blanks ended by CR LF up to the file's length (by a lone LF when one byte
// is left), which holds no key and keeps the file text. A missing file is created. 1 when the
// whole text was written.
int INISaveFile(const char* fileName, int location, const char* appName);

// Releases the buffer; does nothing when none is open.
void INICloseFile(void);

// The first occurrence of pattern in text without regard to ASCII case, both taken behind any
// leading character-table selector; null when there is none, for an empty pattern or a null
// argument.
char* stricstr(const char* text, const char* pattern);

// Finds the first occurrence of searchKey (key and "=") in the open text that is not directly
// behind "#" or ";". *start: the occurrence, or null. *end: the last character before the first
// CR or LF behind it, and no further than maxLength characters from *start; null when no line
// end follows. Nothing is written for a null start or end or a maxLength of 0; with no buffer
// open only *start is set (to null).
void INIFindStartEnd(const char* searchKey, char** start, char** end, uint32_t maxLength);

// The decimal value of key, examined over at most 11 characters, held to minValue and then to
// maxValue: an optional "-", digits, and nothing behind them but blanks and tabs. defaultValue,
// unlimited, when the key is missing or its value is not a number; 0 for a null key.
int32_t INIGetInt(const char* key, int32_t defaultValue, int32_t minValue, int32_t maxValue);

// Replaces the value of key, or appends key "=" value "\r\n" when there is none. Nothing changes
// for a null argument, with no buffer open, when memory runs out, or when the text would need
// more than one growth of the buffer to the next multiple of 1024 bytes.
void INISetString(const char* key, const char* value);
// The same with value as signed decimal text.
void INISetInt(const char* key, int32_t value);

// The form in which a key is searched and written: its first 78 characters and "=", into 80
// bytes. Returns its length.
inline uint32_t INISearchKey(const char* key, char (&searchKey)[80]) {
  uint32_t length = 0;
  while (length < 78 && key[length] != '\0') {
    searchKey[length] = key[length];
    length++;
  }
  searchKey[length++] = '=';
  searchKey[length] = '\0';
  return length;
}
