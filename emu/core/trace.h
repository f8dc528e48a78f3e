// The record of every host call a TAP makes: name, arguments, result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// The calls of one name since the record was last cleared: how many, the first call with each
// distinct list of arguments (up to kDistinct of them), and the latest few.
struct NamedCalls {
  static constexpr size_t kDistinct = 4096;
  static constexpr size_t kLatest = 5;
  uint64_t count = 0;
  std::vector<Call> distinct;
  bool overflowed = false;  // more distinct argument lists came than are kept
  std::deque<Call> latest;
  std::unordered_set<std::string> keys;  // the argument lists of distinct
};

// The record holds the latest kWindow calls whole and, for every name, what NamedCalls keeps,
// so that a run of millions of ticks stays small.
class Trace {
 public:
  static constexpr size_t kWindow = 1 << 16;

  ~Trace();
  // Also write every call to this file as one JSON line; false when it cannot be created.
  bool OpenFile(const std::string& path);
  // Why a line could not be written to the file (the first time); empty while all were.
  const std::string& fileError() const { return fileError_; }
  void Record(Call call);
  // Off: calls go only to the file and the observer, none is kept (a fuzz target's thousands of
  // runs a second need no record to look back on).
  void Keep(bool keep) { keep_ = keep; }
  // Whether a call of this name recorded now goes anywhere.
  // name: a host call's name as the host spells it, a text that does not change.
  bool Wanted(const char* name) const {
    if (keep_ || file_ != nullptr) return true;
    if (!observer) return false;
    // Asked on every host call: the answers are kept by the name's address.
    Answer& slot = answers_[(reinterpret_cast<uintptr_t>(name) >> 3) % kAnswers];
    if (slot.name != name) slot = {name, Observes(name)};
    return slot.observed;
  }
  // Forget the calls so far (the TAP was started anew); the file keeps them.
  void Clear();
  // The latest calls, oldest first.
  const std::deque<Call>& calls() const { return calls_; }
  // Calls of this name among calls(), in order.
  std::vector<const Call*> Named(const std::string& name) const;
  // Every call of this name since the last Clear, as NamedCalls keeps them; null for none.
  const NamedCalls* Find(const std::string& name) const;

  // Told every call as it is recorded (narration), or only those of the names ObserveOnly gave.
  std::function<void(const Call&)> observer;
  void ObserveOnly(std::set<std::string, std::less<>> names) {
    observed_ = std::move(names);
    for (Answer& slot : answers_) slot = {};
  }
  bool Observes(std::string_view name) const;

  static std::string Json(const Call& call);
  // One line for people: TAP_Hdd_ChangeDir("/ProgramFiles") = 0.
  static std::string Describe(const Call& call);

 private:
  std::deque<Call> calls_;
  std::unordered_map<std::string, NamedCalls> named_;
  FILE* file_ = nullptr;
  std::string fileError_;
  bool keep_ = true;
  std::set<std::string, std::less<>> observed_;  // empty: every name
  struct Answer {
    const char* name = nullptr;
    bool observed = false;
  };
  static constexpr size_t kAnswers = 64;
  mutable Answer answers_[kAnswers];
};

}  // namespace emu
