// The plug-in's writable data as the linker lays it out between the brackets of begin.cpp and
// end.cpp: a copy taken once, put back at will. Under AddressSanitizer the spans also hold the
// red zones between the globals, so the copies go byte by byte, unchecked.
#pragma once

#include <cstddef>
#include <vector>

extern "C" char tobrin_data_begin[], tobrin_data_end[], tobrin_bss_begin[], tobrin_bss_end[];

namespace test {

class Span {
 public:
  Span(char* from, char* to) : begin_(from), end_(to), saved_(size_t(to - from)) {
    Copy(saved_.data(), begin_, saved_.size());
  }
  bool Holds(const void* p) const { return p >= begin_ && p < end_; }
  void Restore() { Copy(begin_, saved_.data(), saved_.size()); }

 private:
  __attribute__((no_sanitize("address"))) static void Copy(char* to, const char* from,
                                                           size_t size) {
    volatile char* out = to;  // volatile: not turned into a memcpy, which the sanitizer checks
    for (size_t i = 0; i < size; i++) out[i] = from[i];
  }

  char* begin_;
  char* end_;
  std::vector<char> saved_;
};

// The plug-in's initialised and zeroed data, as they are when this is made.
class PluginData {
 public:
  bool Holds(const void* p) const { return data_.Holds(p) || bss_.Holds(p); }
  void Restore() {
    data_.Restore();
    bss_.Restore();
  }

 private:
  Span data_{tobrin_data_begin, tobrin_data_end};
  Span bss_{tobrin_bss_begin, tobrin_bss_end};
};

// The plug-in's data as it was at the first call, before the first test or input.
inline PluginData& LoadedPlugin() {
  static PluginData loaded;
  return loaded;
}

}  // namespace test
