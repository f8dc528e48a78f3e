#include "live/protocol.h"

#include <cctype>

namespace emu {

namespace {

class JsonChecker {
 public:
  JsonChecker(std::string_view text, size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}

  bool Whole() {
    Space();
    if (!Value(0)) return false;
    Space();
    return at_ == text_.size();
  }

 private:
  void Space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                  text_[at_] == '\r'))
      at_++;
  }
  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    at_++;
    return true;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool String() {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      if (e == 'u') {
        for (int i = 0; i < 4; i++)
          if (at_ >= text_.size() || !isxdigit(static_cast<unsigned char>(text_[at_++]))) return false;
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }
  bool Digits() {
    size_t from = at_;
    while (at_ < text_.size() && isdigit(static_cast<unsigned char>(text_[at_]))) at_++;
    return at_ > from;
  }
  bool Number() {
    Take('-');
    if (Take('0')) {
    } else if (!Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return true;
  }
  bool Value(size_t depth) {
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '"') return String();
    if (c == '{' || c == '[') {
      if (depth >= maxDepth_) return false;
      char close = c == '{' ? '}' : ']';
      at_++;
      Space();
      if (Take(close)) return true;
      for (;;) {
        if (c == '{') {
          if (!String()) return false;
          Space();
          if (!Take(':')) return false;
          Space();
        }
        if (!Value(depth + 1)) return false;
        Space();
        if (Take(close)) return true;
        if (!Take(',')) return false;
        Space();
      }
    }
    if (c == 't') return Word("true");
    if (c == 'f') return Word("false");
    if (c == 'n') return Word("null");
    return Number();
  }

  std::string_view text_;
  size_t maxDepth_;
  size_t at_ = 0;
};

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One string from `at`, as JsonString writes it; `at` moves past it.
std::optional<std::string> TakeString(std::string_view text, size_t* at) {
  if (*at >= text.size() || text[*at] != '"') return std::nullopt;
  std::string bytes;
  for (size_t i = *at + 1; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      *at = i + 1;
      return bytes;
    }
    if (c < 0x20 || c >= 0x7F) return std::nullopt;
    if (c != '\\') {
      bytes += char(c);
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    char e = text[++i];
    if (e == '"' || e == '\\') {
      bytes += e;
    } else if (e == 'u' && i + 4 < text.size() && text.substr(i + 1, 2) == "00" &&
               Hex(text[i + 3]) >= 0 && Hex(text[i + 4]) >= 0) {
      bytes += char(Hex(text[i + 3]) * 16 + Hex(text[i + 4]));
      i += 4;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool TakeList(std::string_view text, size_t* at, std::vector<std::string>* items) {
  if (text.substr(*at, 1) != "[") return false;
  (*at)++;
  if (text.substr(*at, 1) == "]") return ++*at, true;
  for (;;) {
    auto item = TakeString(text, at);
    if (!item) return false;
    items->push_back(std::move(*item));
    if (text.substr(*at, 1) == "]") return ++*at, true;
    if (text.substr(*at, 2) != ", ") return false;
    *at += 2;
  }
}

}  // namespace

bool JsonValid(std::string_view text, size_t maxDepth) {
  return JsonChecker(text, maxDepth).Whole();
}

std::optional<std::string> JsonStringBytes(std::string_view text) {
  size_t at = 0;
  auto bytes = TakeString(text, &at);
  if (!bytes || at != text.size()) return std::nullopt;
  return bytes;
}

std::optional<LogLines> ParseLog(std::string_view text) {
  LogLines log;
  constexpr std::string_view kNarration = "{\"narration\": ", kCalls = ", \"calls\": ";
  if (text.substr(0, kNarration.size()) != kNarration) return std::nullopt;
  size_t at = kNarration.size();
  if (!TakeList(text, &at, &log.narration)) return std::nullopt;
  if (text.substr(at, kCalls.size()) != kCalls) return std::nullopt;
  at += kCalls.size();
  if (!TakeList(text, &at, &log.calls) || text.substr(at) != "}") return std::nullopt;
  return log;
}

}  // namespace emu
