// Exit statuses of tapemu, shared by everything that can end a run.
#pragma once

namespace emu {

enum Status {
  kPassed = 0,     // every expectation held
  kFailed = 1,     // an expectation failed
  kUsage = 2,      // a script or option error
  kNotLoaded = 3,  // the TAP cannot be loaded
  kCrashed = 4,    // the TAP crashed, exited, ended the process or did not return
  kInternal = 5,   // tapemu itself failed
};

}  // namespace emu
