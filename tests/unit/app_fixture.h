// The application linked into the test, started in the emulator, with helpers for what a viewer
// does and for reading the trace.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Tobrin.h"
#include "support.h"

extern "C" int __TAP_Init_(TapRegistration* registration);

namespace test {

class App : public ::testing::Test {
 protected:
  // Starts the linked-in TAP (TAP_Main runs) on a fresh emulator with these options. The trace
  // then begins after the start-up.
  void Start(emu::Options options = test::Options()) {
    emulator_.reset();
    emulator_ = std::make_unique<emu::Emulator>(std::move(options));
    emulator_->Start(__TAP_Init_);
    ASSERT_TRUE(emulator_->loaded());
    emulator_->trace().Clear();
  }

  emu::Emulator& emulator() { return *emulator_; }
  emu::Disk& disk() { return emulator_->disk(); }
  emu::Playback& playback() { return emulator_->playback(); }

  // A file of this many blocks.
  void File(const std::string& path, uint32_t blocks) {
    ASSERT_TRUE(disk().MakeSparseFile(
        path, static_cast<long long>(blocks) * emulator_->options().blockSize));
  }
  // The viewer starts path from the receiver's own file list: no key reaches the TAP.
  void Play(const std::string& path, uint32_t at = 0, uint32_t grow = 0, bool usb = false) {
    emu::PlayRequest request{path, at, emulator_->options().rate, grow, usb};
    ASSERT_TRUE(playback().Start(disk(), request, emulator_->tick())) << path;
  }
  uint32_t Key(uint32_t code) { return emulator_->Key(code); }
  void Wait(uint32_t ticks) { emulator_->Wait(ticks); }
  uint32_t Tick() { return emulator_->tick(); }

  // A captured recording under way, its position reported: /DataFiles/a.rec at block 1000.
  void PlayCapturedRecording(const std::string& path = "/DataFiles/a.rec") {
    File(path, 5000);
    Play(path, 1000);
    Wait(emulator_->options().startDelay + 1);
    ASSERT_EQ(play_state, 1);
    ASSERT_NE(LastTotalBlock, 0u);
  }

  std::vector<const emu::Call*> Calls(const std::string& name) {
    return emulator_->trace().Named(name);
  }
  size_t Count(const std::string& name) { return Calls(name).size(); }
  // The numeric arguments of every call of this name.
  std::vector<std::vector<int64_t>> Numbers(const std::string& name) {
    std::vector<std::vector<int64_t>> all;
    for (const emu::Call* call : Calls(name)) {
      std::vector<int64_t> args;
      for (const emu::Value& value : call->args) args.push_back(value.number);
      all.push_back(args);
    }
    return all;
  }
  // The first text argument of every call of this name.
  std::vector<std::string> Texts(const std::string& name) {
    std::vector<std::string> all;
    for (const emu::Call* call : Calls(name)) all.push_back(call->args.at(0).text);
    return all;
  }
  // Names of the calls from this set, in the order they were made.
  std::vector<std::string> Sequence(const std::vector<std::string>& names) {
    std::vector<std::string> seen;
    for (const emu::Call& call : emulator_->trace().calls())
      for (const std::string& name : names)
        if (call.name == name) seen.push_back(name);
    return seen;
  }

  void Remember(uint32_t mode, int32_t block, const char* name, const char* folder) {
    LastPlayFile.PlayMode = mode;
    LastPlayFile.CurrentBlock = block;
    strcpy(LastPlayFile.FileName, name);
    strcpy(LastPlayFile.Folder, folder);
  }

 private:
  std::unique_ptr<emu::Emulator> emulator_;
};

// Replaces the emulator's implementation of a firmware function (emu/firmware/hook.h) for this
// run; set after Start.
template <typename F>
void SetFirmwareHook(const char* name, F function) {
  std::string hook = std::string("tapemu_hook_") + name;
  void* slot = GlobalSymbol(hook.c_str());
  ASSERT_NE(slot, nullptr) << hook;
  *static_cast<F*>(slot) = function;
}

}  // namespace test
