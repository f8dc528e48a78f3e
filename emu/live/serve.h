// tapemu --serve: the receiver live in a web browser. The page (emu/live/page/) shows the
// television, a remote control, the disk with a play action for each file, what plays, the
// narration, the last host calls, restart and the options in force.
//
// The emulator runs in a process of its own (live.h; the MIPS build under qemu for a MIPS TAP);
// this one serves the page and hands the requests' actions to it in order. A crash of the TAP
// ends only that process: the page shows the signal, and a restart starts it again on the same
// disk.
//
// Safety: it listens on 127.0.0.1 unless an address is given; a request whose Host header names
// anything but "localhost" or an IP address is refused, so that no page elsewhere can drive it
// through DNS rebinding, and so is a POST from a page of another origin; state changes only by
// POST; play paths are checked to stay on the emulated disk; request bodies are held to 4 KiB.
#pragma once

#include <string>
#include <vector>

namespace emu {

struct ServeAddress {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
};

// "[ADDR:]PORT": an IPv4 address, or an IPv6 one in brackets; false with a message otherwise.
bool ParseServeAddress(const std::string& text, ServeAddress* address, std::string* error);

// Serves until SIGINT or SIGTERM, after printing the page's address on stdout. childArgs are the
// emulator process's arguments after the program: tapemu's own, without --serve. disk: the
// receiver's disk, empty for a fresh temporary one (kept over restarts, removed at the end).
// Returns the tapemu exit status.
int Serve(const ServeAddress& address, std::vector<std::string> childArgs, const std::string& disk);

}  // namespace emu
