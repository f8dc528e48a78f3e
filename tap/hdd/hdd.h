// Folder navigation: the TAP's current folder, a folder stack, and the firmware's absolute path
// of an open file. Folder paths are seen from the disk root ("/ProgramFiles/Settings"); the
// firmware's own paths carry the mount prefix "/mnt/hd" in front.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tap.h"

// Room for a folder path with its terminator: a stack entry, and every buffer that
// HDD_TAP_GetCurrentDir fills.
constexpr size_t TAPDIR_MAX = 200;
// Room for a folder name converted to UTF-8 by HDD_ChangeDir, with its terminator.
constexpr size_t UTF8NAME_MAX = 256;
// Room for a firmware path with its terminator, as HDD_GetAbsolutePathByTypeFile fills it.
constexpr size_t ABSPATH_MAX = 2048;

extern char TAPDirStack[16][TAPDIR_MAX];
extern int TAPDirStackDepth;  // index of the top entry; -1 while empty

// 1 when the TAP's current folder is now name (absolute or relative), else 0. On a firmware with
// UTF-8 names a name that fails is tried again converted from ISO/IEC 8859-9, unless the
// conversion takes UTF8NAME_MAX bytes or more or stops at a byte its table leaves unassigned.
int HDD_ChangeDir(const char* name);

// Copies the current folder without "/mnt/hd" into dest (TAPDIR_MAX bytes, may be null); the
// root is "/". 0 in the normal case, also when the firmware's path does not fit or is shorter
// than its prefix (dest is then empty); -3 when the firmware's task table cannot be found (dest
// empty).
int HDD_TAP_GetCurrentDir(char* dest);
// As HDD_TAP_GetCurrentDir, into a dest of size bytes, for folders deeper than a stack entry holds.
int HDD_TAP_GetCurrentDirSized(char* dest, size_t size);

// 1 when the current folder was saved; 0 when the stack is full or the folder unknown.
int HDD_TAP_PushDir(void);
// Returns to the folder saved last: HDD_ChangeDir's result, 0 on an empty stack.
int HDD_TAP_PopDir(void);

// Copies the firmware's absolute path of an open file ("/mnt/hd/...") into dest (ABSPATH_MAX
// bytes). 1 when copied; 0 for a null argument, a missing entry or a path that does not fit,
// with dest left empty.
int HDD_GetAbsolutePathByTypeFile(const TapFileRecord* file, char* dest);
