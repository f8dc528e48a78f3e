// The plug-in's writable data as the linker lays it out between the brackets of begin.cpp and
// end.cpp: a copy taken once, put back at will. Under AddressSanitizer the spans also hold the
// red zones between the globals, so the copies go unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" char tobrin_data_begin[], tobrin_data_end[], tobrin_bss_begin[], tobrin_bss_end[];

namespace test {

class Span {
 public:
  // The copy starts at the same offset in a word as the data, so that the copies go by words.
  Span(char* from, char* to)
      : begin_(from),
        end_(to),
        offset_(reinterpret_cast<uintptr_t>(from) % 8),
        saved_(size_t(to - from) + offset_) {
    Copy(saved_.data() + offset_, begin_, size());
  }
  bool Holds(const void* p) const { return p >= begin_ && p < end_; }
  void Restore() { Copy(begin_, saved_.data() + offset_, size()); }

 private:
  // Word by word where the two sides line up: a fuzz target restores the data before every input.
  __attribute__((no_sanitize("address"))) static void Copy(char* to, const char* from,
                                                           size_t size) {
    volatile char* out = to;  // volatile: not turned into a memcpy, which the sanitizer checks
    size_t i = 0;
    if ((reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) % 8 == 0) {
      for (; i < size && reinterpret_cast<uintptr_t>(to + i) % 8 != 0; i++) out[i] = from[i];
      volatile uint64_t* words = reinterpret_cast<volatile uint64_t*>(to + i);
      const uint64_t* in = reinterpret_cast<const uint64_t*>(from + i);
      for (size_t w = 0; w < (size - i) / 8; w++) words[w] = in[w];
      i += (size - i) / 8 * 8;
    }
    for (; i < size; i++) out[i] = from[i];
  }

  size_t size() const { return size_t(end_ - begin_); }

  char* begin_;
  char* end_;
  size_t offset_;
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
