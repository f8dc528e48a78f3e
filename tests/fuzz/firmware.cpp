// "FirmwareTMS.dat" as start-up finds it: the model name of the receiver, its remote type, and
// a key through the translation.
//
// Input: the receiver's system id (2 bytes), then the file.
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  emu::Options options = fuzz::Options();
  options.systemId = data[0] | data[1] << 8;
  auto machine = std::make_unique<emu::Emulator>(options);
  machine->disk().WriteFile("/ProgramFiles/Settings/FirmwareTMS.dat",
                            std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  fuzz::ResetPlugin();
  machine->Start(__TAP_Init_);
  FUZZ_CHECK(machine->loaded());

  const char* name = GetToppyString(options.systemId);
  FUZZ_CHECK(strlen(name) < FWDAT_REMOTE_OFFSET - FWDAT_NAME_OFFSET);
  // The image is the one block kept, and it is read once.
  FUZZ_CHECK(machine->allocations().size() <= 1);
  FUZZ_CHECK(machine->allocations().size() == (FWDATBin != nullptr ? 1u : 0u));
  const uint8_t* header = nullptr;
  const uint8_t* entries = nullptr;
  const uint8_t* end = nullptr;
  if (LoadFirmwareDat(&header, &entries, &end) != 0) {
    FUZZ_CHECK(header == FWDATBin && entries == header + FWDAT_HEADER_SIZE);
    FUZZ_CHECK(end <= header + machine->allocations().begin()->second);
  }
  FUZZ_CHECK(TAPDirStackDepth == -1);
  machine->Key(0x10026);
  machine->Wait(2);
  return 0;
}
