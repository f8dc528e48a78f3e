// The golden pictures that a run's script holds the screen against ("expect screen"): read by the
// confined run, and for a MIPS run handed over as raw frames (core/golden.h).
#pragma once

#include <string>

#include "cli/cli.h"
#include "cli/confine.h"

namespace emu {

// Lets the run read every golden picture of the script.
void GrantGoldens(const Command& command, Confinement* confinement);

// The PC build's side of a MIPS run: the script's golden pictures as raw frames in folder, which
// the run may read and finds through TAPEMU_GOLDENS. False when they cannot be written (told on
// stderr).
bool PrepareGoldenFrames(const Command& command, const std::string& folder,
                         Confinement* confinement);

}  // namespace emu
