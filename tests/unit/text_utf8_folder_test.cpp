// Folder changes retried in UTF-8 on a firmware that keeps its names in UTF-8: a name written on
// a firmware without UTF-8 (ISO/IEC 8859-9) still finds its folder.
#include <gtest/gtest.h>

#include "hdd/hdd.h"
#include "support.h"

using Strings = std::vector<std::vector<std::string>>;

namespace {

const char kLatin5[] = "/DataFiles/I\xFE\xFDk";        // "Işık" in ISO/IEC 8859-9
const char kUTF8[] = "/DataFiles/I\xC5\x9F\xC4\xB1k";  // the same in UTF-8

struct Folder : ::testing::TestWithParam<bool> {
  emu::Emulator emulator{[] {
    auto options = test::Options();
    options.utf8 = GetParam();
    return options;
  }()};
  size_t from = 0;

  void SetUp() override {
    emulator.disk().MakeFolders(kUTF8);
    emulator.Start(test::IdleInit);
    HDD_ChangeDir("/ProgramFiles");  // the first call's probe is out of the way
    from = emulator.trace().calls().size();
  }

  // The names given to TAP_Hdd_ChangeDir since the set-up.
  std::vector<std::string> Tried() {
    std::vector<std::string> names;
    const auto& calls = emulator.trace().calls();
    for (size_t i = from; i < calls.size(); i++) {
      if (calls[i].name == "TAP_Hdd_ChangeDir") names.push_back(calls[i].args[0].ToString());
    }
    return names;
  }
};

TEST_P(Folder, ALatin5NameIsFoundInUTF8OnlyOnAUTF8Firmware) {
  bool utf8 = GetParam();
  EXPECT_EQ(HDD_ChangeDir(kLatin5), utf8 ? 1 : 0);
  EXPECT_EQ(emulator.currentFolder(), utf8 ? kUTF8 : "/ProgramFiles");
  if (utf8) {
    EXPECT_EQ(Tried(), (std::vector<std::string>{kLatin5, kUTF8}));
  } else {
    EXPECT_EQ(Tried(), (std::vector<std::string>{kLatin5}));  // no second call
  }
}

TEST_P(Folder, RelativeNamesAreRetriedToo) {
  ASSERT_EQ(HDD_ChangeDir("/DataFiles"), 1);
  EXPECT_EQ(HDD_ChangeDir("I\xFE\xFDk"), GetParam() ? 1 : 0);
}

TEST_P(Folder, ANameThatWorksOrCannotWorkIsTriedAsNeeded) {
  EXPECT_EQ(HDD_ChangeDir(kUTF8), 1);
  EXPECT_EQ(Tried().size(), 1u);
  EXPECT_EQ(HDD_ChangeDir("/DataFiles/missing"), 0);
  EXPECT_EQ(Tried().size(), GetParam() ? 3u : 2u);
}

// A byte that the name's table leaves unassigned (0xDB of ISO/IEC 8859-11) ends the conversion
// early: "AB" is another folder. A name converted whole is still tried.
TEST_P(Folder, ANameConvertedOnlyInPartIsRefused) {
  ASSERT_TRUE(emulator.disk().MakeFolders("/DataFiles/AB"));
  ASSERT_TRUE(emulator.disk().MakeFolders("/DataFiles/A\xFF"));
  ASSERT_EQ(HDD_ChangeDir("/DataFiles"), 1);
  EXPECT_EQ(HDD_ChangeDir("\x07"
                          "AB\xDB"
                          "CD"),
            0);
  EXPECT_EQ(HDD_ChangeDir("\x07"
                          "AB\xDB"),
            0);
  EXPECT_EQ(emulator.currentFolder(), "/DataFiles");
  EXPECT_EQ(HDD_ChangeDir("\x15"
                          "A\xFF"),
            GetParam() ? 1 : 0);  // kept as it stands
  ASSERT_EQ(HDD_ChangeDir("/DataFiles"), 1);
  EXPECT_EQ(HDD_ChangeDir("\x07"
                          "AB"),
            GetParam() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(UTF8Firmware, Folder, ::testing::Values(false, true));

// A conversion of up to 255 bytes is tried; a longer one is refused without a second host call,
// since a cut name would name another folder.
TEST(FolderConversionSize, ConversionsThatDoNotFitTheNameBufferAreRefused) {
  auto options = test::Options();
  options.utf8 = true;
  emu::Emulator emulator(options);
  // "/DataFiles/" and 122 dotless i: 255 bytes in UTF-8.
  std::string fits = "/DataFiles/";
  std::string fitsUTF8 = fits;
  for (int i = 0; i < 122; i++) {
    fits += '\xFD';
    fitsUTF8 += "\xC4\xB1";
  }
  std::string tooLong = fits + "x";  // 256 bytes in UTF-8
  emulator.disk().MakeFolders(fitsUTF8);
  emulator.disk().MakeFolders(fitsUTF8 + "x");
  emulator.Start(test::IdleInit);
  HDD_ChangeDir("/ProgramFiles");

  EXPECT_EQ(HDD_ChangeDir(fits.c_str()), 1);
  EXPECT_EQ(emulator.currentFolder(), fitsUTF8);
  ASSERT_EQ(HDD_ChangeDir("/ProgramFiles"), 1);
  size_t calls = emulator.trace().Named("TAP_Hdd_ChangeDir").size();
  EXPECT_EQ(HDD_ChangeDir(tooLong.c_str()), 0);
  EXPECT_EQ(emulator.trace().Named("TAP_Hdd_ChangeDir").size(), calls + 1);
  std::string huge(5000, '\xFD');  // far beyond any buffer
  EXPECT_EQ(HDD_ChangeDir(huge.c_str()), 0);
  EXPECT_EQ(emulator.currentFolder(), "/ProgramFiles");
}

}  // namespace
