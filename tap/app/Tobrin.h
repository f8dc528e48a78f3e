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

// Keys the module generates itself, and acts on while the dialog is shown.
enum : uint32_t {
  KEY_STOP = 0x1003C,      // the host stops the playback
  KEY_PLAYLIST = 0x10042,  // the host opens its play list
};

// Language column of the dialog texts: 0 English, 2 German.
extern int32_t lang;
// Hot key codes, compared with the whole 32-bit key code.
extern uint32_t Startkey;
extern uint32_t Delkey;

// The one file remembered: in memory here, in "tb.lst" as a 2184-byte little-endian image of the
// same fields. The texts are always terminated within their arrays.
struct LastPlayRecord {
  int32_t CurrentBlock;  // position at the latest sample; the quick start resumes from it
  uint32_t PlayMode;     // 2 a recording, 6 or more a media file, 0 nothing captured yet
  char FileName[128];    // without folder; a recording's without its ".inf"
  char Folder[2048];     // absolute, without "/mnt/hd", without the final separator
};
constexpr uint32_t LASTPLAY_SIZE = 2184;
static_assert(sizeof(LastPlayRecord) == LASTPLAY_SIZE);
extern LastPlayRecord LastPlayFile;

// Loads the record from "tb.lst" in the settings folder; a file that is missing or shorter than
// a record leaves it as it is. Leaves the settings folder current.
void ReadLastPlay(void);
// Stores the record in "tb.lst" in the settings folder, creating the file as needed, or nowhere
// when the settings folder cannot be entered. Leaves the settings folder current.
void WriteLastPlay(void);

// Playback tracker state, shared with the key commands.
extern TapPlayInfo myplayinfo;      // the play information of the latest idle event
extern char AbsFileName[2048];      // absolute path of the playing file at the latest sample
extern char LastAbsFileName[2048];  // absolute path at the latest capture; empty: none
extern uint32_t TotalBlock;         // total blocks at the latest sample
extern uint32_t LastTotalBlock;     // total blocks at the latest capture; 0: none under way
extern int32_t play_state;          // 1 from a capture until that playback ends
extern uint32_t ResumeTick;         // tick at which the resume window closes; 0: no resume
extern int32_t ResumeBlock;         // block to resume from, before the rewind margin
extern uint32_t ResumeTotal;        // total blocks sampled for the near-end test
extern int32_t StopDelete;          // 1 while a confirmed deletion is pending
extern int32_t OpenPL;              // 1: reopen the play list after the deletion
extern uint32_t deletetick;         // 0 until the stop key is sent; then the deletion's tick
// The file the viewer confirmed for deletion, copied from the record at the confirmation, so that
// a playback started before the deletion runs cannot change what is deleted; and the host's path
// of its playback, which must have ended before the file is deleted.
extern char DeleteFileName[128];
extern char DeleteFolder[2048];
extern char DeletePlayPath[2048];
// Stop keys sent for the pending deletion. While the playback has not stopped (the firmware
// refused the key, or an open file list took it) the key is sent again, up to STOP_ATTEMPTS in
// all; a file still playing after those is not deleted.
extern int32_t StopAttempts;
constexpr int32_t STOP_ATTEMPTS = 3;

// Keys the plug-in has queued itself (stop, play list) and not yet seen come back; and 0 from
// the return of one until the next idle event. Until both settle no question opens, which such a
// key, or a viewer's press of the same code taken for it, could answer.
extern uint32_t OwnKeysQueued;
extern int32_t OwnKeysSettled;
// The tick from which keys still counted in OwnKeysQueued are given up: a plug-in that sees keys
// before this one may have taken them, and they will not come back. A queued key comes back
// within a tick or two, before the next idle event; the lapse leaves it ample room.
extern uint32_t OwnKeysLapse;
constexpr uint32_t OWN_KEY_LAPSE = 100;
// Queues key as a key event of the plug-in's own, counted only when the host took it; the host's
// result (non-zero: queued).
int SendOwnKey(uint32_t key);
// At an idle event: gives up the keys not back by OwnKeysLapse.
void LapseOwnKeys(void);

// A folder as the host's folder calls take it: the record holds the disk's root as "".
inline const char* FolderPath(const char* folder) { return folder[0] != '\0' ? folder : "/"; }
// Enters folder (absolute, "" for the root): 1 only when the TAP's folder record then names it.
// The host's report alone is not trusted: when the first folder change after start-up fails, its
// success value is learnt wrongly and a failed change reads as done; and a name that fails is
// tried again in UTF-8, which may enter another folder. On a firmware without the record (no
// task table), the host's report.
int EnterFolder(const char* folder);
// Enters folder for the file name in it: as EnterFolder, and with utf8Spelling also when the
// record names the folder in its UTF-8 spelling (a record written before the firmware kept its
// names in UTF-8). Without the record, 1 only when name is found after the change, the TAP having
// first stood where no file of that name is: a change that failed but reads as done then cannot
// offer a file of the same name from where the TAP stood.
int EnterFolderFor(const char* folder, const char* name, int utf8Spelling);
// 1 when the firmware's task table, and with it the TAP's folder record, can be found.
int FolderRecordReadable(void);
// The TAP's current folder as its folder record names it ("/" for the root), held until the next
// call; "" when it cannot be read.
const char* CurrentFolder(void);

// Ticks wrap at 2^32: a tick lies ahead of now by less than 2^31, and is compared by the signed
// difference. TickAfter(delay) is the tick delay ticks from now, never 0, which the tracker's
// variables keep for "none".
inline bool TickReached(uint32_t now, uint32_t tick) {
  return static_cast<int32_t>(now - tick) >= 0;
}
inline bool TickPassed(uint32_t now, uint32_t tick) { return static_cast<int32_t>(now - tick) > 0; }
inline uint32_t TickAfter(uint32_t delay) {
  uint32_t tick = TAP_GetTick() + delay;
  return tick != 0 ? tick : 1;
}

// The idle branch of the event handler: one sample of the play information, the pending resume,
// the tracking, the end of playback and the pending deletion, in this order.
void PlaybackTracker(void);
// The key branch: normal is 1 in the host's normal state. 0 when the key was used, else key.
uint32_t KeyCommands(uint32_t key, int normal);

// Starts the media file name of the TAP's current folder through the firmware's media playback.
// 2 to 7: that firmware symbol is missing (nothing was called); MEDIA_NO_FOLDER: the current
// folder cannot be named (nothing was started); else the firmware's result.
constexpr int32_t MEDIA_NO_FOLDER = 8;
int32_t PlayMediafile(const char* name);

// 1 when str ends with text (case-sensitive; an empty text always matches), else 0.
int TMS_StrEndsWith(const char* str, const char* text);
// Queues the stop key as a key event; the host's result.
int TMS_Hdd_StopTs(void);
// Deletes name in the current folder, and for a ".rec" or ".mpg" its ".inf" and ".nav" side
// files. 1 when name no longer exists afterwards, else 0.
int TMS_Hdd_Delete(const char* name);

// The confirmation dialog.
extern int32_t dialogregion;    // OSD region of the open dialog
extern int32_t dialogisActive;  // 1 while the dialog is shown
extern uint16_t dialogtoggle;   // 1: "Yes" highlighted, 0: "No"
// Four texts (title, question, "Yes", "No") in three language columns; column 1 stays empty.
extern const char translations[4][3][256];
// The highlight of the selected button: a 100 x 25 picture for TAP_Osd_PutGd.
extern const uint8_t _selectCpm[];
extern const TapGraphics _selectGd;
// Opens the dialog (leaving the host's normal state) or redraws it in place; selection 1
// highlights "Yes".
void DisplayDialogWindow(int32_t selection, const char* title, const char* question);
// Closes the open dialog and re-enters the normal state; callers check dialogisActive first.
void HideDialogWindow(void);

// Hot keys from tb.ini: 1 when a file was read, 0 when a new one was written.
int LoadINI(void);
void SaveINI(void);
