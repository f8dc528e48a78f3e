// The idle branch: follows what the host plays, completes a quick start's resume, writes the
// record when a playback ends and carries out a confirmed deletion.
#include <cstring>

#include "app/Tobrin.h"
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

static_assert(sizeof AbsFileName == ABSPATH_MAX);

// Blocks rewound before the remembered position, and the distance from the end below which the
// playback is left where the host started it.
constexpr int32_t REWIND_RECORDING = 300;
constexpr uint32_t NEAR_END_RECORDING = 1200;
constexpr int32_t REWIND_MEDIA = 6000;
constexpr uint32_t NEAR_END_MEDIA = 18000;
constexpr uint32_t DELETE_DELAY = 200;

static bool IsPlaying(uint8_t mode) { return mode == 2 || mode >= 6; }

static void ResumeAttempt(uint8_t mode) {
  ResumeTotal = myplayinfo.totalBlock;
  uint32_t current = myplayinfo.currentBlock;
  if (ResumeBlock <= 0 || ResumeTotal == 0 || current == 0) return;  // the host is not there yet

  bool recording = mode == 2;
  ResumeBlock -= recording ? REWIND_RECORDING : REWIND_MEDIA;
  if (ResumeBlock < 0) {
    ResumeBlock = 0;
  } else {
    uint32_t left = ResumeTotal - static_cast<uint32_t>(ResumeBlock);
    if (left < (recording ? NEAR_END_RECORDING : NEAR_END_MEDIA)) ResumeBlock = 0;
  }
  if (ResumeBlock > 0) {
    TAP_ExitNormal();
    TAP_Hdd_ChangePlaybackPos(static_cast<uint32_t>(ResumeBlock));
    TAP_EnterNormal();
  }
  ResumeTick = 0;
}

// Length of the name in the host's open-file record, or -1 when its field holds no terminator.
static int NameLength(const TapFileRecord* file) {
  for (size_t i = 0; i < sizeof file->name; i++)
    if (file->name[i] == '\0') return static_cast<int>(i);
  return -1;
}

static void Track(uint8_t mode) {
  const TapFileRecord* file = myplayinfo.file;
  // A playback the host does not name, or names beyond the record's room, is not followed.
  if (file == nullptr) return;
  int length = NameLength(file);
  if (length < 0) return;

  LastPlayFile.PlayMode = mode;
  HDD_GetAbsolutePathByTypeFile(file, AbsFileName);
  memcpy(LastPlayFile.FileName, file->name, static_cast<size_t>(length) + 1);
  if (TMS_StrEndsWith(LastPlayFile.FileName, ".inf") != 0) LastPlayFile.FileName[length - 4] = '\0';
  TotalBlock = myplayinfo.totalBlock;

  bool internal = strncmp(AbsFileName, "/mnt/hd", 7) == 0;
  if (internal && (strcmp(AbsFileName, LastAbsFileName) != 0 || TotalBlock != LastTotalBlock)) {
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
  }
  LastPlayFile.CurrentBlock = static_cast<int32_t>(myplayinfo.currentBlock);
}

static void EndOfPlayback(void) {
  play_state = 0;
  WriteLastPlay();
  LastTotalBlock = 0;
  LastAbsFileName[0] = '\0';
  if (dialogisActive == 1) HideDialogWindow();
}

static void PendingDeletion(void) {
  if (deletetick == 0) {
    deletetick = TAP_GetTick() + DELETE_DELAY;
    TMS_Hdd_StopTs();
    return;
  }
  if (TAP_GetTick() <= deletetick) return;
  if (HDD_ChangeDir(DeleteFolder) != 0) TMS_Hdd_Delete(DeleteFileName);
  if (OpenPL == 1) TAP_GenerateEvent(EVT_KEY, KEY_PLAYLIST, KEY_PLAYLIST);
  StopDelete = 0;
  deletetick = 0;
  OpenPL = 0;
}

void PlaybackTracker(void) {
  TAP_Hdd_GetPlayInfo(&myplayinfo);
  uint8_t mode = myplayinfo.playMode;
  if (ResumeTick != 0 && TAP_GetTick() >= ResumeTick) ResumeTick = 0;
  if (IsPlaying(mode)) {
    if (ResumeTick != 0) {
      ResumeAttempt(mode);
    } else {
      Track(mode);
    }
  } else if (LastTotalBlock != 0) {
    EndOfPlayback();
  }
  if (StopDelete == 1) PendingDeletion();
}
