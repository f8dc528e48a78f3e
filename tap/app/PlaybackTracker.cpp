// The idle branch: follows what the host plays, completes a quick start's resume, writes the
// record when a playback ends and carries out a confirmed deletion.
#include <cstring>

#include "app/Tobrin.h"
#include "debug/debug.h"
#include "hdd/hdd.h"

TapPlayInfo myplayinfo;
char AbsFileName[2048];
char LastAbsFileName[2048];
uint32_t TotalBlock;
uint32_t LastTotalBlock;
int32_t play_state;
uint32_t ResumeTick;
int32_t ResumeBlock;
uint32_t ResumeTotal;
int32_t StopDelete;
int32_t OpenPL;
uint32_t deletetick;
char DeleteFileName[128];
char DeleteFolder[2048];
char DeletePlayPath[2048];
int32_t StopAttempts;

static_assert(sizeof AbsFileName == ABSPATH_MAX);

// Blocks rewound before the remembered position, and the distance from the end below which the
// playback is left where the host started it.
constexpr int32_t REWIND_RECORDING = 300;
constexpr uint32_t NEAR_END_RECORDING = 1200;
constexpr int32_t REWIND_MEDIA = 6000;
constexpr uint32_t NEAR_END_MEDIA = 18000;
constexpr uint32_t DELETE_DELAY = 200;

static bool IsPlaying(uint8_t mode) { return mode == 2 || mode >= 6; }

// Out of line, as are the tracking, the deletion and the paths' comparison below: the common
// tick then saves no registers for them.
[[gnu::noinline]] static void Seek(uint32_t block) {
  TAP_ExitNormal();
  TAP_Hdd_ChangePlaybackPos(block);
  TAP_EnterNormal();
}

static void ResumeAttempt(uint8_t mode) {
  ResumeTotal = myplayinfo.totalBlock;
  uint32_t current = myplayinfo.currentBlock;
  if (ResumeBlock <= 0 || ResumeTotal == 0 || current == 0) return;  // the host is not there yet

  bool recording = mode == 2;
  ResumeBlock -= recording ? REWIND_RECORDING : REWIND_MEDIA;
  if (ResumeBlock < 0) {
    ResumeBlock = 0;
  } else {
    // A position at or past the end (the file was replaced by a shorter one) is near the end too.
    uint32_t block = static_cast<uint32_t>(ResumeBlock);
    uint32_t nearEnd = recording ? NEAR_END_RECORDING : NEAR_END_MEDIA;
    if (block >= ResumeTotal || ResumeTotal - block < nearEnd) ResumeBlock = 0;
  }
  if (ResumeBlock > 0) Seek(static_cast<uint32_t>(ResumeBlock));
  ResumeTick = 0;
}

// Length of the name in the host's open-file record, or -1 when its field holds no terminator.
static int NameLength(const TapFileRecord* file) {
  for (size_t i = 0; i < sizeof file->name; i++)
    if (file->name[i] == '\0') return static_cast<int>(i);
  return -1;
}

// True when the latest tracking left AbsFileName equal to LastAbsFileName; false after a
// capture, which cuts AbsFileName to its folder.
static bool capturedPathHeld;

// True when the host names the captured file and AbsFileName already holds its path: the path
// need not be copied at every tick, only compared. Nothing is captured while LastAbsFileName is
// empty (at the start, after the end of a playback).
static bool CapturedPathHeld(const TapFileEntry* entry) {
  return capturedPathHeld && LastAbsFileName[0] != '\0' && entry != nullptr &&
         entry->path != nullptr && strcmp(entry->path, LastAbsFileName) == 0;
}

static void EndOfPlayback(void) {
  play_state = 0;
  WriteLastPlay();
  LastTotalBlock = 0;
  LastAbsFileName[0] = '\0';
  if (dialogisActive == 1) HideDialogWindow();
}

// Out of line: the tick with nothing playing, the most frequent one, then saves no registers for
// the tracking.
[[gnu::noinline]] static void Track(uint8_t mode) {
  const TapFileRecord* file = myplayinfo.file;
  int length = file != nullptr ? NameLength(file) : -1;
  bool sameFile = length >= 0 && CapturedPathHeld(file->entry);
  capturedPathHeld = false;
  if (length < 0) {
    AbsFileName[0] = '\0';
  } else if (!sameFile) {
    HDD_GetAbsolutePathByTypeFile(file, AbsFileName);
  }
  // A file from elsewhere (a USB drive), or one the host does not name within the record's room,
  // is never remembered; a captured playback that it replaced without a stop is over, so that
  // neither the record nor a deletion can take the new file for the captured one.
  if (length < 0 || strncmp(AbsFileName, "/mnt/hd", 7) != 0) {
    if (play_state == 1) EndOfPlayback();
    return;
  }

  LastPlayFile.PlayMode = mode;
  memcpy(LastPlayFile.FileName, file->name, static_cast<size_t>(length) + 1);
  // Only a recording is reported by its ".inf": a media file keeps its whole name. The length is
  // known: no need to measure the name again as TMS_StrEndsWith would.
  if (mode == 2 && length >= 4 && memcmp(LastPlayFile.FileName + length - 4, ".inf", 4) == 0)
    LastPlayFile.FileName[length - 4] = '\0';
  TotalBlock = myplayinfo.totalBlock;

  bool otherFile = !sameFile && strcmp(AbsFileName, LastAbsFileName) != 0;
  capturedPathHeld = !otherFile;
  if (otherFile || TotalBlock != LastTotalBlock) {
    // A dialog still open asked about the file this one replaced without a stop.
    if (otherFile && dialogisActive == 1) HideDialogWindow();
    play_state = 1;
    strcpy(LastAbsFileName, AbsFileName);
    LastTotalBlock = TotalBlock;
    // Cut separator and name (and a recording's ".inf") off the path.
    size_t total = strlen(AbsFileName);
    size_t name = strlen(LastPlayFile.FileName);
    if (mode == 2 && name + 4 < total) {
      AbsFileName[total - name - 5] = '\0';
    } else if (mode >= 6 && name < total) {
      AbsFileName[total - name - 1] = '\0';
    }
    strcpy(LastPlayFile.Folder, AbsFileName + 7);
    capturedPathHeld = false;
  }
  LastPlayFile.CurrentBlock = static_cast<int32_t>(myplayinfo.currentBlock);
}

static void DeletionDone(void) {
  StopDelete = 0;
  deletetick = 0;
  OpenPL = 0;
  StopAttempts = 0;
}

// The file still plays after every stop key: it stays, and the log says why.
static void KeepPlayingFile(void) {
  LogEntryKornexPrintf(0, "Tobrin: %s/%s not deleted, it still played after %d stop keys",
                       DeleteFolder, DeleteFileName, StopAttempts);
  DeletionDone();
}

// The stop key for the pending deletion; one the firmware refused is tried again at the next
// idle event.
static void SendStop(void) {
  StopAttempts++;
  if (TMS_Hdd_StopTs() != 0) {
    deletetick = TickAfter(DELETE_DELAY);
  } else if (StopAttempts >= STOP_ATTEMPTS) {
    KeepPlayingFile();
  }
}

// True while the host still plays the file confirmed for deletion, or plays a file it does not
// name.
static bool ConfirmedFilePlays(uint8_t mode) {
  if (!IsPlaying(mode)) return false;
  const TapFileRecord* file = myplayinfo.file;
  if (file == nullptr || file->entry == nullptr || file->entry->path == nullptr) return true;
  return strcmp(file->entry->path, DeletePlayPath) == 0;
}

[[gnu::noinline]] static void PendingDeletion(uint8_t mode) {
  if (deletetick == 0) {
    SendStop();
    return;
  }
  if (!TickPassed(TAP_GetTick(), deletetick)) return;
  // A file still playing is not deleted: the receiver may refuse to delete an open file, and
  // would keep it without a word.
  if (ConfirmedFilePlays(mode)) {
    if (StopAttempts < STOP_ATTEMPTS) {
      SendStop();
    } else {
      KeepPlayingFile();
    }
    return;
  }
  if (EnterFolderFor(DeleteFolder, DeleteFileName, 0) != 0) TMS_Hdd_Delete(DeleteFileName);
  if (OpenPL == 1) SendOwnKey(KEY_PLAYLIST);
  DeletionDone();
}

// True when the host plays the file the quick start started: the remembered name in the folder
// the quick start entered, which the TAP still stands in (it may be the UTF-8 form of the
// remembered folder); the remembered folder where the current one cannot be read. A recording
// is reported by its ".inf". Leaves the path in AbsFileName.
static bool PlaysQuickStartedFile(uint8_t mode) {
  capturedPathHeld = false;
  const TapFileRecord* file = myplayinfo.file;
  if (file == nullptr || HDD_GetAbsolutePathByTypeFile(file, AbsFileName) == 0) return false;
  const char* current = CurrentFolder();
  const char* folder = LastPlayFile.Folder;
  if (current[0] != '\0') folder = strcmp(current, "/") == 0 ? "" : current;
  size_t folderLength = strlen(folder);
  size_t name = strlen(LastPlayFile.FileName);
  const char* path = AbsFileName;
  if (strncmp(path, "/mnt/hd", 7) != 0) return false;
  path += 7;
  if (strncmp(path, folder, folderLength) != 0 || path[folderLength] != '/') return false;
  path += folderLength + 1;
  if (strncmp(path, LastPlayFile.FileName, name) != 0) return false;
  return strcmp(path + name, mode == 2 ? ".inf" : "") == 0;
}

// What played when the playing file was last found to be the one the quick start started. While
// the mode, the total and the open-file record stay as they were, it still is: the paths are
// compared when one of them changes, not at every tick, and once more at the tick that may seek,
// for a host that names another file in the same record.
struct QuickStartedPlayback {
  uint8_t mode;
  uint32_t total;
  const TapFileRecord* file;
};
static QuickStartedPlayback quickStarted;

[[gnu::noinline]] static bool ComparedWithQuickStartedFile(uint8_t mode) {
  if (!PlaysQuickStartedFile(mode)) return false;
  quickStarted = {mode, myplayinfo.totalBlock, myplayinfo.file};
  return true;
}

static bool IsQuickStartedPlayback(uint8_t mode) {
  // The resume attempt's own test: at this tick the attempt may seek.
  bool maySeek = myplayinfo.currentBlock != 0 && myplayinfo.totalBlock != 0 && ResumeBlock > 0;
  if (!maySeek && mode == quickStarted.mode && myplayinfo.totalBlock == quickStarted.total &&
      myplayinfo.file == quickStarted.file)
    return true;
  return ComparedWithQuickStartedFile(mode);
}

void PlaybackTracker(void) {
  OwnKeysSettled = 1;
  if (OwnKeysQueued != 0) LapseOwnKeys();
  TAP_Hdd_GetPlayInfo(&myplayinfo);
  if (ResumeTick != 0 && TickReached(TAP_GetTick(), ResumeTick)) ResumeTick = 0;
  // The mode is read after the tick, and read again for the deletion, so that it is not kept
  // across calls: the tick then saves no register for it. Nothing in between samples again.
  uint8_t mode = myplayinfo.playMode;
  if (IsPlaying(mode)) {
    // The resume is for the file the quick start started; whatever else plays is followed.
    if (ResumeTick != 0 && !IsQuickStartedPlayback(mode)) ResumeTick = 0;
    if (ResumeTick != 0) {
      ResumeAttempt(mode);
    } else {
      Track(mode);
    }
  } else if (play_state == 1) {
    // Also a capture made while the host still reported 0 blocks, which left LastTotalBlock 0.
    EndOfPlayback();
  }
  if (StopDelete == 1) PendingDeletion(myplayinfo.playMode);
}
