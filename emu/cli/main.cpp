// tapemu: runs a TAP against the emulated receiver.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "emulator.h"

int main(int argc, char** argv) { return emu::RunCommand(argc, argv); }
