// Shared set-up of the INI tests: the plug-in's functions called directly, with the emulator
// serving their host calls and no TAP_Main run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hdd/hdd.h"
#include "ini/ini.h"
#include "support.h"

namespace test {

inline int StayResident(void) { return 1; }
inline int StartWithoutMain(TapRegistration* registration) {
  registration->main = StayResident;
  return 0;
}

class IniTest : public ::testing::Test {
 protected:
  IniTest() : emulator(Options()) { emulator.Start(StartWithoutMain); }
  ~IniTest() override { INICloseFile(); }

  // Enters folder, creating it first; the trace starts afresh.
  void StandIn(const std::string& folder) {
    ASSERT_TRUE(emulator.disk().MakeFolders(folder));
    emulator.SetCurrentFolder(folder);
  }
  void Put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(emulator.disk().WriteFile(path, bytes)) << path;
  }
  std::string Read(const std::string& path) {
    return emulator.disk().ReadFile(path).value_or("<missing>");
  }
  std::string Text() const { return INIBuffer != nullptr ? std::string(INIBuffer) : "<closed>"; }
  // Holds text in a fresh buffer of size bytes, as if a file had been opened.
  void Hold(const std::string& text, uint32_t size) {
    INICloseFile();
    ASSERT_LT(text.size(), size);
    INIBuffer = static_cast<char*>(TAP_MemAlloc(size));
    BufferSize = size;
    memset(INIBuffer, 0, size);
    memcpy(INIBuffer, text.data(), text.size());
  }
  size_t Calls(const std::string& name) { return emulator.trace().Named(name).size(); }

  emu::Emulator emulator;
};

}  // namespace test
