// The key branch: the two hot keys in the host's normal state, the dialog's keys outside it.
#include <cstring>

#include "app/Tobrin.h"
#include "hdd/hdd.h"

constexpr uint32_t RESUME_WINDOW = 300;

enum : uint32_t {
  KEY_CONFIRM = 0x1001E,
  KEY_CLOSE = 0x10017,
};

static bool IsSelectionKey(uint32_t key) {
  return key == 0x1000F || key == 0x10015 || key == 0x10047 || key == 0x10048;
}

static const char* Title(void) { return translations[0][lang]; }
static const char* Question(void) { return translations[1][lang]; }

// True for the remembered file while its confirmed deletion waits.
static bool AboutToBeDeleted(void) {
  return StopDelete == 1 && strcmp(LastPlayFile.FileName, DeleteFileName) == 0 &&
         strcmp(LastPlayFile.Folder, DeleteFolder) == 0;
}

// True when the TAP now stands in the remembered folder, which holds the remembered file. A
// failed change must not leave a file of the same name where the TAP stood to be started (and
// then deleted with a Yes).
static bool EnterRemembered(void) {
  return EnterFolderFor(LastPlayFile.Folder, LastPlayFile.FileName, 1) != 0 &&
         TAP_Hdd_Exist(LastPlayFile.FileName) != 0;
}

// The resume window opens only when the file did start: else it would position the same file
// when the viewer starts it by hand a moment later.
static void QuickStart(void) {
  if (AboutToBeDeleted()) return;
  bool started = false;
  if (LastPlayFile.PlayMode >= 6) {
    ResumeBlock = LastPlayFile.CurrentBlock;
    HDD_ChangeDir("/MediaFiles");
    if (EnterRemembered()) started = PlayMediafile(LastPlayFile.FileName) == 0;
  } else if (LastPlayFile.PlayMode == 2) {
    ResumeBlock = LastPlayFile.CurrentBlock;
    HDD_ChangeDir("/DataFiles");
    if (EnterRemembered()) started = TAP_Hdd_PlayTs(LastPlayFile.FileName) == 0;
  }
  if (started) ResumeTick = TickAfter(RESUME_WINDOW);
}

// The file that plays now is the one to delete, whatever plays by the time the deletion runs.
static void ConfirmDeletion(int32_t openPlayList) {
  memcpy(DeleteFileName, LastPlayFile.FileName, sizeof DeleteFileName);
  memcpy(DeleteFolder, LastPlayFile.Folder, sizeof DeleteFolder);
  memcpy(DeletePlayPath, LastAbsFileName, sizeof DeletePlayPath);
  StopAttempts = 0;
  StopDelete = 1;
  if (openPlayList != 0) OpenPL = 1;
}

static uint32_t NormalStateKey(uint32_t key) {
  if (key == Startkey && play_state == 0) {
    QuickStart();
    return 0;
  }
  // While a confirmed deletion waits, or a key the plug-in sent is on its way back, no second
  // question: the play-list key would answer it, and delete a file nobody said Yes to.
  if (key == Delkey && play_state == 1 && LastTotalBlock != 0 && StopDelete == 0 &&
      OwnKeysQueued == 0 && OwnKeysSettled == 1) {
    if (dialogisActive != 0) {
      HideDialogWindow();
    } else {
      DisplayDialogWindow(dialogtoggle, Title(), Question());
    }
    return 0;
  }
  return key;
}

static uint32_t DialogKey(uint32_t key) {
  if (dialogisActive != 1) return key;
  if (key == KEY_CONFIRM) {
    if (dialogtoggle != 0) ConfirmDeletion(0);
    HideDialogWindow();
    return 0;
  }
  if (key == KEY_PLAYLIST) {
    ConfirmDeletion(1);
    HideDialogWindow();
    return 0;
  }
  if (key == KEY_STOP) {
    HideDialogWindow();
    return key;  // the host still stops the playback
  }
  if (IsSelectionKey(key)) {
    dialogtoggle = dialogtoggle == 0 ? 1 : 0;
    DisplayDialogWindow(dialogtoggle, Title(), Question());
    return 0;
  }
  if (key == KEY_CLOSE) {
    HideDialogWindow();
    return 0;
  }
  return key;
}

uint32_t KeyCommands(uint32_t key, int normal) {
  // A key the plug-in sent comes back here and answers nothing; the host acts on it.
  if ((key == KEY_STOP || key == KEY_PLAYLIST) && OwnKeysQueued > 0) {
    OwnKeysQueued--;
    OwnKeysSettled = 0;
    return key;
  }
  return normal != 0 ? NormalStateKey(key) : DialogKey(key);
}
