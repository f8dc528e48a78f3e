// Names and paths from the host: converted for a folder change, taken apart by character, and
// fed to the tracker as the play information names them.
//
// Input: one selector byte, then the text. Each buffer is exactly the size its function
// documents, so that the sanitizer sees the first byte written or read beyond it.
#include <vector>

#include "fuzz.h"
#include "text/text.h"

namespace {

TapFileEntry entry;
TapFileRecord record;
TapPlayInfo told;
int TellPlayInfo(TapPlayInfo* info) {
  *info = told;
  return 1;
}

void Convert(const std::string& text, uint8_t table) {
  std::vector<char> dst(3 * text.size() + 1);
  StrToUTF8(text.c_str(), dst.data(), table);
  FUZZ_CHECK(strlen(dst.data()) < dst.size());
}

void Positions(const std::string& text, int32_t n) {
  int32_t count = strlenUC(text.c_str());
  FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) <= text.size());
  const char* at = GetUCPos(text.c_str(), n);
  FUZZ_CHECK(at >= text.c_str() && at <= text.c_str() + text.size());
  uint8_t length = 0;
  UTF8ToUTF32(at, &length);
  FUZZ_CHECK(length >= 1 && length <= 4);
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  DeleteAt(buffer.data(), n, 2);
  FUZZ_CHECK(strlen(buffer.data()) <= text.size());
  const char insert[] = "\xC3\xA4x";
  buffer.resize(strlen(buffer.data()) + sizeof insert);
  InsertAt(buffer.data(), n, insert);
  FUZZ_CHECK(strlen(buffer.data()) < buffer.size());
}

// The name fills the record's name field (terminated or not); the path is the whole text.
void Track(const std::string& text, uint8_t mode) {
  memset(&record, 0, sizeof record);
  memcpy(record.name, text.data(), std::min(text.size(), sizeof record.name));
  entry.path = text.c_str();
  record.entry = &entry;
  told = {};
  told.playMode = mode;
  told.currentBlock = 10;
  told.totalBlock = 100;
  told.file = &record;
  auto hostPlayInfo = TAP_Hdd_GetPlayInfo;
  TAP_Hdd_GetPlayInfo = TellPlayInfo;
  PlaybackTracker();
  told.playMode = 0;
  PlaybackTracker();  // the end: the record is written
  TAP_Hdd_GetPlayInfo = hostPlayInfo;
  FUZZ_CHECK(strlen(LastPlayFile.FileName) < sizeof LastPlayFile.FileName);
  FUZZ_CHECK(strlen(LastPlayFile.Folder) < sizeof LastPlayFile.Folder);
  FUZZ_CHECK(TAPDirStackDepth == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t selector = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, text.find('\0'));

  // A firmware with UTF-8 names: a folder change that fails is tried again converted, into the
  // 256-byte name buffer.
  emu::Options options = fuzz::Options();
  options.utf8 = true;
  auto machine = fuzz::Machine(fuzz::IdleInit, options);
  Convert(text, selector);
  Positions(text, static_cast<int8_t>(selector));
  Track(text, selector % 8);
  HDD_ChangeDir(text.c_str());
  FUZZ_CHECK(TAPDirStackDepth == -1);
  return 0;
}
