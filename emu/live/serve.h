// tapemu --serve: the receiver live in a web browser. The page (emu/live/page/) shows the
// television, a remote control, the disk with a play action for each file, what plays, the
// narration, the last host calls, restart and the options in force.
//
// The emulator runs in a process of its own (live.h; the MIPS build under qemu for a MIPS TAP);
// this one serves the page and hands the requests' actions to it in order. A crash of the TAP
// ends only that process: the page shows the signal, and a restart starts it again on the same
// disk. A restart that the process does not answer within 5 s (a TAP that hangs) ends it with
// all it started (qemu) and starts a new one; a command it has no room for is answered 503 at
// once. The process ends with the server, however the server ends.
//
// Safety: it listens on 127.0.0.1 unless an address is given; a request whose Host header names
// anything but "localhost" or an IP address is refused, so that no page elsewhere can drive it
// through DNS rebinding, and so is a POST from a page of another origin; state changes only by
// POST; play paths are checked to stay on the emulated disk and to be files its list offers.
//
// What a client can make it hold is bounded by libmicrohttpd's configuration below, not by its
// manners: a request's line and headers fit in kServeConnectionMemory or it gets a 414 or 431
// answer; a body is held to 4 KiB (413 when its length says more, the connection dropped when a
// chunked body or one without a length grows past it); connections beyond the limits wait, or
// are closed for an address that holds too many; an idle one is closed after kServeIdleSeconds.
// Each connection has a thread of its own, so that a slow client delays no other. At most 8 event
// streams and 8 pictures (1.6 MB each) are sent at once. So the server's resident memory stays
// within kServeMemoryBound above what it holds at rest, whatever its clients send
// (tests/unit/emu_serve_test.cpp floods it and measures).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace emu {

constexpr unsigned kServeConnections = 256;
constexpr unsigned kServeConnectionsPerAddress = 64;
constexpr size_t kServeConnectionMemory = 16 << 10;
constexpr unsigned kServeIdleSeconds = 10;
constexpr size_t kServeThreadStack = 256 << 10;
constexpr size_t kServeMemoryBound = 64 << 20;

struct ServeAddress {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
};

// "[ADDR:]PORT": an IPv4 address, or an IPv6 one in brackets; false with a message otherwise.
bool ParseServeAddress(const std::string& text, ServeAddress* address, std::string* error);

// Serves until SIGINT or SIGTERM, after printing the page's address on stdout. childArgs are the
// emulator process's arguments after the program: tapemu's own, without --serve, with the
// --disk that every emulator process of this server runs on. Returns the tapemu exit status.
int Serve(const ServeAddress& address, std::vector<std::string> childArgs);

}  // namespace emu
