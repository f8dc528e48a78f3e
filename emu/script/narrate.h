// The story of a scenario run, as a viewer would tell it: what plays, which key was pressed and
// what became of it, what the TAP did, where each screenshot is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "emulator.h"

namespace emu {

// Bytes as a script writes them: \r \n \t \xHH for the other control bytes and, with backslash,
// \\ for a backslash (a script's own lines already stand in that form).
std::string Escaped(const std::string& bytes, bool backslash = true);

// Follows the run while it lives: every host call and every tick, so that what happens inside a
// long wait is told at its own tick and in order.
class Narrator {
 public:
  Narrator(Emulator& emulator, FILE* out);
  ~Narrator();
  Narrator(const Narrator&) = delete;
  Narrator& operator=(const Narrator&) = delete;

  // What the TAP did while it started.
  void TellStart();
  // Remembers the state before a step.
  void Mark();
  // After a step: the step itself and what happened since Mark.
  void TellStep(const std::string& command);
  void TellKey(uint32_t code, uint32_t result);
  // After ticks that passed in real time: what happened, without the playback's progress.
  void TellTicks() { TellChanges(false); }
  // A line of the script's own story.
  void Say(const std::string& text);

 private:
  struct Event {
    uint32_t tick;
    std::string text;
  };

  std::string Tap() const;
  std::string Clock() const;
  void OnCall(const Call& call);
  // Tells a playback that started, ended or changed since last told.
  void FollowPlayback(uint32_t tick);
  void TellChanges(bool progress = true);
  std::string Action(const Call& call);

  Emulator& e_;
  FILE* out_;
  uint32_t tick_ = 0;  // of the step being told
  std::vector<Event> events_;
  bool playing_ = false;
  std::string path_;
  bool fileList_ = false;
  size_t regions_ = 0;
  size_t shots_ = 0;
  std::map<int, size_t> terminals_;
  std::map<int64_t, std::string> openFiles_;  // handle → name
  std::map<int64_t, uint64_t> written_;       // handle → bytes written
};

}  // namespace emu
