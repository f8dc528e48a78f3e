// The record of every host call a TAP makes: name, arguments, result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace emu {

// An argument or result: nothing (a null pointer, no result), a number or a text.
struct Value {
  enum class Kind { Null, Number, Text };
  Kind kind = Kind::Null;
  int64_t number = 0;
  std::string text;

  static Value Null() { return {}; }
  static Value Number(int64_t n) { return {Kind::Number, n, {}}; }
  static Value Text(const char* s) { return s ? Value{Kind::Text, 0, s} : Value{}; }
  static Value Pointer(const void* p) {
    return p ? Number(static_cast<int64_t>(reinterpret_cast<uintptr_t>(p))) : Value{};
  }
  // As the scenario scripts and the trace file write it: null, a number, or the text itself.
  std::string ToString() const;
};

struct Call {
  uint32_t tick = 0;
  std::string name;
  std::vector<Value> args;
  Value result;
};

class Trace {
 public:
  ~Trace();
  // Also write every call to this file as one JSON line; false when it cannot be created.
  bool OpenFile(const std::string& path);
  void Record(Call call);
  // Forget the calls so far (the TAP was started anew); the file keeps them.
  void Clear() { calls_.clear(); }
  const std::vector<Call>& calls() const { return calls_; }
  // Calls of this name, in order.
  std::vector<const Call*> Named(const std::string& name) const;

  static std::string Json(const Call& call);
  // One line for people: TAP_Hdd_ChangeDir("/ProgramFiles") = 0.
  static std::string Describe(const Call& call);

 private:
  std::vector<Call> calls_;
  FILE* file_ = nullptr;
};

}  // namespace emu
