// The plug-in's globals belong to the process, and a test changes them: after every test they
// are put back as they were loaded, so that the tests pass in any order in one process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/Tobrin.h"
#include "hdd/hdd.h"

extern "C" char tobrin_data_begin[], tobrin_data_end[], tobrin_bss_begin[], tobrin_bss_end[];

namespace {

struct Span {
  char* begin;
  char* end;
  std::vector<char> saved;

  Span(char* from, char* to) : begin(from), end(to), saved(from, to) {}
  bool Holds(const void* p) const { return p >= begin && p < end; }
  void Restore() { memcpy(begin, saved.data(), saved.size()); }
};

class PluginState : public ::testing::EmptyTestEventListener {
 public:
  PluginState()
      : data_(tobrin_data_begin, tobrin_data_end), bss_(tobrin_bss_begin, tobrin_bss_end) {
    // Initialised data, zeroed data: one of each must lie between the brackets.
    const void* globals[] = {&Startkey, &TAPDirStackDepth, &LastPlayFile};
    for (const void* global : globals) {
      if (!data_.Holds(global) && !bss_.Holds(global)) {
        fprintf(stderr, "the plug-in's globals are not between the link brackets\n");
        abort();
      }
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    data_.Restore();
    bss_.Restore();
  }

 private:
  Span data_, bss_;
};

// Before main: the globals are still as loaded.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PluginState);
  return true;
}();

}  // namespace
