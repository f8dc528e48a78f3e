// The model table "FirmwareTMS.dat": where it is found, what is refused, the model name and the
// remote type looked up in it.
#include "core/model_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "firmware/firmware.h"
#include "hdd/hdd.h"
#include "le.h"
#include "plugin_state.h"
#include "support.h"

namespace {

const char* const kSettings = "/ProgramFiles/Settings/FirmwareTMS.dat";
const char* const kTobrin = "/ProgramFiles/Settings/Tobrin";

int StayResident(void) { return 1; }
int StartWithoutMain(TapRegistration* registration) {
  registration->main = StayResident;
  return 0;
}

class ModelTable : public ::testing::Test {
 protected:
  ModelTable() { Start(); }
  ~ModelTable() override {
    Forget();
    RemoteType = 1;
  }

  // A fresh receiver with this system id; the TAP stands in its settings folder, as at start-up.
  // The plug-in starts afresh too: its caches of firmware addresses belong to the last one.
  void Start(uint32_t systemId = 0, std::set<int> pts = {}) {
    Forget();
    emulator_.reset();
    test::LoadedPlugin().Restore();
    emu::Options options = test::Options();
    options.systemId = systemId;
    options.pts = std::move(pts);
    emulator_ = std::make_unique<emu::Emulator>(options);
    emulator_->Start(StartWithoutMain);
    ASSERT_TRUE(emulator_->disk().MakeFolders(kTobrin));
    emulator_->SetCurrentFolder(kTobrin);
  }
  // The image of the last receiver does not belong to the next.
  void Forget() {
    if (FWDATBin != nullptr) TAP_MemFree(FWDATBin);
    FWDATBin = nullptr;
  }
  emu::Emulator& emulator() { return *emulator_; }
  void Put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(emulator_->disk().WriteFile(path, bytes)) << path;
  }
  size_t Opens() {
    size_t n = 0;
    for (const emu::Call* call : emulator_->trace().Named("TAP_Hdd_Fopen"))
      n += call->args[0].text == "FirmwareTMS.dat";
    return n;
  }
  // Nothing kept and nothing changed for the caller.
  void ExpectNoImageAndTheFolderKept(const std::string& what) {
    EXPECT_EQ(FWDATBin, nullptr) << what;
    EXPECT_TRUE(emulator_->allocations().empty()) << what;
    EXPECT_EQ(emulator_->currentFolder(), kTobrin) << what;
    EXPECT_EQ(TAPDirStackDepth, -1) << what;
  }

  std::unique_ptr<emu::Emulator> emulator_;
};

std::string Table(const std::vector<emu::Model>& models) { return emu::EncodeModelTable(models); }

std::string WithWord(std::string table, size_t at, uint32_t value) {
  WriteLE32(reinterpret_cast<uint8_t*>(table.data()) + at, value);
  return table;
}

TEST_F(ModelTable, GivesTheNameOfTheFirstEntryForTheLow16BitsOfTheId) {
  const std::vector<emu::Model> models = {
      {0x1234, "TRF-2400", 2}, {22010, "CRP-2401CI+", 1}, {0x1234, "second", 1}};
  const struct {
    std::vector<emu::Model> models;
    uint32_t id;
    const char* name;
  } cases[] = {
      {models, 22010, "CRP-2401CI+"}, {models, 0x1234, "TRF-2400"},  // first of two wins
      {models, 0x11234, "TRF-2400"},  {models, 0xFFFF1234, "TRF-2400"},
      {models, 0x4321, "???"},        {{}, 0, "???"},
  };
  for (const auto& c : cases) {
    Start();
    Put(kSettings, Table(c.models));
    const char* name = GetToppyString(c.id);
    EXPECT_STREQ(name, c.name) << std::hex << c.id;
    if (std::string(c.name) != "???") {  // a pointer into the image
      EXPECT_GE(reinterpret_cast<const uint8_t*>(name), FWDATBin);
      EXPECT_LT(reinterpret_cast<const uint8_t*>(name), FWDATBin + 20 + 348 * c.models.size());
    }
    EXPECT_EQ(emulator().currentFolder(), kTobrin);
    EXPECT_EQ(TAPDirStackDepth, -1);
  }
}

TEST_F(ModelTable, TheImageIsReadOnceAndItsAddressesGiven) {
  // Data behind the table is allowed and not read.
  Put(kSettings, Table({{1, "A", 1}, {2, "B", 2}}) + "more");
  const uint8_t *header = nullptr, *entries = nullptr, *end = nullptr;
  ASSERT_EQ(LoadFirmwareDat(&header, &entries, &end), 1);
  EXPECT_EQ(header, FWDATBin);
  EXPECT_EQ(entries, FWDATBin + 20);
  EXPECT_EQ(end, FWDATBin + 20 + 2 * 348);
  EXPECT_EQ(LoadFirmwareDat(nullptr, nullptr, nullptr), 1);
  EXPECT_STREQ(GetToppyString(2), "B");
  EXPECT_EQ(Opens(), 1u);
  ASSERT_EQ(emulator().allocations().size(), 1u);  // the only block kept
  EXPECT_EQ(emulator().allocations().begin()->first, FWDATBin);
  EXPECT_EQ(emulator().currentFolder(), kTobrin);
  // The header alone is a table of no models, held like any other.
  Start();
  Put(kSettings, Table({}));
  ASSERT_EQ(LoadFirmwareDat(&header, &entries, &end), 1);
  EXPECT_EQ(end, FWDATBin + 20);
}

TEST_F(ModelTable, IsFoundLikeASettingsFile) {
  const struct {
    std::vector<const char*> places;  // each holds a table naming id 1 after its folder
    const char* name;
  } cases[] = {
      {{"/ProgramFiles/Settings/Tobrin/FirmwareTMS.dat", kSettings}, "Tobrin"},  // current first
      {{"/ProgramFiles/FirmwareTMS.dat"}, "ProgramFiles"},
      {{"/ProgramFiles/FirmwareTMS.dat", kSettings}, "Settings"},
      {{"/DataFiles/FirmwareTMS.dat"}, "???"},
  };
  for (const auto& c : cases) {
    Start();
    for (const char* place : c.places) {
      std::string path = place;
      std::string folder = path.substr(0, path.rfind('/'));
      Put(path, Table({{1, folder.substr(folder.rfind('/') + 1), 1}}));
    }
    EXPECT_STREQ(GetToppyString(1), c.name) << c.places[0];
    EXPECT_EQ(emulator().currentFolder(), kTobrin);
  }
  // Without the TAP's folder in the way, the application folder is not searched.
  Start();
  Put("/ProgramFiles/Settings/Tobrin/FirmwareTMS.dat", Table({{1, "Tobrin", 1}}));
  emulator().SetCurrentFolder("/ProgramFiles");
  EXPECT_STREQ(GetToppyString(1), "???");
  EXPECT_EQ(emulator().currentFolder(), "/ProgramFiles");
}

TEST_F(ModelTable, AMissingFileIsLookedForAgainAtEveryCall) {
  for (int call = 0; call < 3; call++) {
    size_t before = emulator().trace().Named("TAP_Hdd_Exist").size();
    EXPECT_STREQ(GetToppyString(1), "???");
    EXPECT_GT(emulator().trace().Named("TAP_Hdd_Exist").size(), before + 2) << call;
    ExpectNoImageAndTheFolderKept("missing");
  }
  Put(kSettings, Table({{1, "late", 1}}));
  EXPECT_STREQ(GetToppyString(1), "late");
}

TEST_F(ModelTable, RefusesABadFileAndReadsItAgainAtTheNextCall) {
  const std::string good = Table({{1, "A", 2}, {2, "B", 2}});
  std::string unterminated = good;
  unterminated.replace(20 + 348 + 4, 316, 316, 'n');  // the last name fills its field
  // 12342054 entries of 348 bytes wrap to 51496 bytes in 32 bits; zero entries, all terminated.
  std::string wrapping = WithWord(std::string(20 + 51496, '\0'), 12, 12342054);
  wrapping = WithWord(wrapping, 0, FWDAT_MAGIC);
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"big-endian magic", std::string("\x12\x34\x56\x78", 4) + good.substr(4)},
      {"non-zero check word", WithWord(good, 8, 1)},
      {"empty", ""},
      {"shorter than the header", good.substr(0, 19)},
      {"an entry cut short", good.substr(0, good.size() - 1)},
      {"one entry more than the file", WithWord(good, 12, 3)},
      {"entry count 0xFFFFFFFF", WithWord(good, 12, 0xFFFFFFFF)},
      {"entry count whose size wraps", wrapping},
      {"a name without its terminator", unterminated},
  };
  for (const auto& c : cases) {
    Start();
    Put(kSettings, c.file);
    const uint8_t* header = reinterpret_cast<const uint8_t*>(1);
    EXPECT_EQ(LoadFirmwareDat(&header, nullptr, nullptr), 0) << c.what;
    EXPECT_EQ(header, reinterpret_cast<const uint8_t*>(1)) << c.what;
    ExpectNoImageAndTheFolderKept(c.what);
    EXPECT_STREQ(GetToppyString(1), "???") << c.what;
    // The table that the viewer copies next is read.
    Put(kSettings, good);
    EXPECT_STREQ(GetToppyString(2), "B") << c.what;
  }
}

// A read that stops short, as a failing disk may.
uint32_t (*realFread)(void*, uint32_t, uint32_t, TapFile*);
uint32_t ShortFread(void* buf, uint32_t size, uint32_t count, TapFile* file) {
  realFread(buf, size / 2, count, file);
  return 0;
}

TEST_F(ModelTable, AShortReadOrNoMemoryKeepsNothing) {
  Start(0, {0});
  Put(kSettings, Table({{1, "A", 1}}));
  realFread = TAP_Hdd_Fread;
  TAP_Hdd_Fread = ShortFread;
  EXPECT_STREQ(GetToppyString(1), "???");
  TAP_Hdd_Fread = realFread;
  ExpectNoImageAndTheFolderKept("short read");

  emulator().failAlloc = [](uint32_t) { return true; };
  EXPECT_STREQ(GetToppyString(1), "???");
  ExpectNoImageAndTheFolderKept("no memory");
  EXPECT_NE(emulator().terminals()[0].find("TAP_MemAlloc(368) returned NULL pointer @ "
                                           "LoadFirmwareDat"),
            std::string::npos);
  EXPECT_EQ(emulator().trace().Named("TAP_Hdd_Fopen").size(),
            emulator().trace().Named("TAP_Hdd_Fclose").size());

  emulator().failAlloc = nullptr;
  EXPECT_STREQ(GetToppyString(1), "A");
}

TEST_F(ModelTable, KeyTranslateTakesTheRemoteTypeOfTheWholeSystemId) {
  const std::vector<emu::Model> models = {{0x1234, "TRF-2400", 2}, {0x1234, "second", 3}};
  const struct {
    uint32_t systemId;
    std::vector<emu::Model> models;
    int32_t remote;
  } cases[] = {
      {0x1234, models, 2},   // the first match
      {0x11234, models, 1},  // bits above bit 15: no model
      {0x4321, models, 1},
      {0x1234, {}, 1},
  };
  for (const auto& c : cases) {
    Start(c.systemId);
    Put(kSettings, Table(c.models));
    RemoteType = 1;
    KeyTranslate(1, [](uint16_t, uint32_t param1, uint32_t) { return param1; });
    EXPECT_EQ(RemoteType, c.remote) << std::hex << c.systemId;
  }
  Start(0x1234);  // no file: the type stays as it was
  RemoteType = 7;
  KeyTranslate(1, [](uint16_t, uint32_t param1, uint32_t) { return param1; });
  EXPECT_EQ(RemoteType, 7);
}

}  // namespace
