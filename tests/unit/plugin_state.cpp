// The plug-in's globals belong to the process, and a test changes them: after every test they
// are put back as they were loaded, so that the tests pass in any order in one process.
#include "plugin_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/Tobrin.h"
#include "hdd/hdd.h"

namespace {

class PluginState : public ::testing::EmptyTestEventListener {
 public:
  PluginState() {
    // Initialised data, zeroed data: one of each must lie between the brackets.
    const void* globals[] = {&Startkey, &TAPDirStackDepth, &LastPlayFile};
    for (const void* global : globals) {
      if (!test::LoadedPlugin().Holds(global)) {
        fprintf(stderr, "the plug-in's globals are not between the link brackets\n");
        abort();
      }
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override { test::LoadedPlugin().Restore(); }
};

// Before main: the globals are still as loaded.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PluginState);
  return true;
}();

}  // namespace
