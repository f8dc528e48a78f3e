/*
 * Passes each call through Record: to the file as a JSON line, then to the observer, then into
 * memory. Memory holds two bounded views, the window calls_ and the per-name named_, which Clear
 * empties together. AppendJson writes values for the file, for Describe and for the keys that tell
 * argument lists apart.
 */
#include "core/trace.h"

#include <cerrno>
#include <cstring>

namespace emu {

std::string Value::ToString() const {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Number:
      return std::to_string(number);
    case Kind::Text:
      return text;
  }
  return {};
}

Trace::~Trace() {
  if (file_ != nullptr) fclose(file_);
}

// An existing file is emptied. setvbuf has to come before the first write.
bool Trace::OpenFile(const std::string& path) {
  file_ = fopen(path.c_str(), "w");
  // A line at a time: a crash of the TAP must not lose the calls that led to it.
  if (file_ != nullptr) setvbuf(file_, nullptr, _IOLBF, 0);
  return file_ != nullptr;
}

static std::string ArgsKey(const Call& call);

void Trace::Record(Call call) {
  // After the first failed write no more lines are tried, so the first reason stays.
  if (file_ != nullptr && fileError_.empty()) {
    std::string line = Json(call) + "\n";
    if (fwrite(line.data(), 1, line.size(), file_) != line.size() || ferror(file_))
      fileError_ = strerror(errno);
  }
  // The observer runs before the call is stored, so calls() does not show it yet.
  if (observer && Observes(call.name)) observer(call);
  if (!keep_) return;
  NamedCalls& named = named_[call.name];
  named.count++;
  // The 4097th distinct list sets overflowed; from then on no key is built, and only count and
  // latest change in this entry.
  if (!named.overflowed) {
    std::string key = ArgsKey(call);
    if (named.keys.count(key) == 0) {
      if (named.distinct.size() < NamedCalls::kDistinct) {
        named.keys.insert(std::move(key));
        named.distinct.push_back(call);
      } else {
        named.overflowed = true;
      }
    }
  }
  named.latest.push_back(call);
  if (named.latest.size() > NamedCalls::kLatest) named.latest.pop_front();
  calls_.push_back(std::move(call));
  if (calls_.size() > kWindow) calls_.pop_front();
}

bool Trace::Observes(std::string_view name) const {
  return observed_.empty() || observed_.find(name) != observed_.end();
}

void Trace::Clear() {
  calls_.clear();
  named_.clear();
}

// The pointers lead into calls_: one dies when its call leaves the window, all on Clear.
std::vector<const Call*> Trace::Named(const std::string& name) const {
  std::vector<const Call*> found;
  for (const Call& call : calls_)
    if (call.name == name) found.push_back(&call);
  return found;
}

const NamedCalls* Trace::Find(const std::string& name) const {
  auto found = named_.find(name);
  return found != named_.end() ? &found->second : nullptr;
}

// Texts are bytes; a byte that is not printable ASCII goes out as \u00XX, so that any name
// survives a round trip as Latin-1.
static void AppendJson(std::string& out, const Value& value) {
  switch (value.kind) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Number:
      out += std::to_string(value.number);
      return;
    case Value::Kind::Text:
      break;
  }
  out += '"';
  for (unsigned char c : value.text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// The arguments alone, as one text.
static std::string ArgsKey(const Call& call) {
  // The quotes keep lists apart: 1 and "1" differ, and so do "a,b" and "a", "b".
  std::string key;
  for (const Value& arg : call.args) {
    AppendJson(key, arg);
    key += ',';
  }
  return key;
}

std::string Trace::Json(const Call& call) {
  std::string out =
      "{\"tick\": " + std::to_string(call.tick) + ", \"call\": \"" + call.name + "\", \"args\": [";
  for (size_t i = 0; i < call.args.size(); i++) {
    if (i > 0) out += ", ";
    AppendJson(out, call.args[i]);
  }
  out += "], \"result\": ";
  AppendJson(out, call.result);
  out += "}";
  return out;
}

}  // namespace emu

namespace emu {

// A null result is left out here, while Json writes it as null.
std::string Trace::Describe(const Call& call) {
  std::string out = call.name + "(";
  for (size_t i = 0; i < call.args.size(); i++) {
    if (i > 0) out += ", ";
    AppendJson(out, call.args[i]);
  }
  out += ")";
  if (call.result.kind != Value::Kind::Null) {
    out += " = ";
    AppendJson(out, call.result);
  }
  return out;
}

}  // namespace emu
