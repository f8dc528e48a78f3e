/*
 * Keeps the calls in memory in the order they were recorded and, once a file is open, writes each
 * one there as a line of JSON too. Recording formats a call through the JSON builder, then stores
 * it. Searches by name read only the list in memory, so clearing it affects them and not the file.
 */
#include "trace.h"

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

bool Trace::OpenFile(const std::string& path) {
  file_ = fopen(path.c_str(), "w");
  return file_ != nullptr;
}

void Trace::Record(Call call) {
  if (file_ != nullptr) {
    // Formatted before the push below, which moves the call's strings and arguments away.
    std::string line = Json(call) + "\n";
    fwrite(line.data(), 1, line.size(), file_);
  }
  calls_.push_back(std::move(call));
}

// The pointers lead into calls_, so a later Record or Clear can leave them dangling.
std::vector<const Call*> Trace::Named(const std::string& name) const {
  std::vector<const Call*> found;
  for (const Call& call : calls_)
    if (call.name == name) found.push_back(&call);
  return found;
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
