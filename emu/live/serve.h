// tapemu --serve: the receiver live in a web browser. The page (emu/live/page/) shows the
// television, a remote control, the disk with a play action for each file, what plays, the
// narration, the last host calls, restart and the options in force.
//
// The emulator runs in a process of its own (live.h; the MIPS build under qemu for a MIPS TAP);
// this one serves the page and hands the requests' actions to it in order. A crash of the TAP
// ends only that process: the page shows the signal, and a restart starts it again on the same
// disk. A restart that the process does not answer within 5 s (a TAP that hangs), or in which
// it cannot load the TAP file again (one built anew is another file than its confinement let
// in), ends it with all it started (qemu) and starts a new one; a command it has no room for is answered 503 at
// once, and one it has not taken within 10 s is answered 503 and never carried out. The process
// shares the TAP's memory, so what it writes is read strictly (protocol.h): a line of any other
// form ends it as a fault the page shows, and every answer a browser gets is this server's own.
// The process ends with the server, however the server ends.
//
// Safety: it listens on 127.0.0.1 unless an address is given; a request whose Host header names
// anything but "localhost" or an IP address is refused, so that no page elsewhere can drive it
// through DNS rebinding, and so is a POST from a page of another origin; state changes only by
// POST; play paths are checked to stay on the emulated disk and to name files the firmware's
// list would offer.
//
// What a client can make it hold is bounded by libmicrohttpd's configuration below and by the
// server's own watch of its connections, not by its manners. Its own door takes each connection
// first and looks at the request's head before libmicrohttpd reads it: a head that names its Host
// or Content-Length twice, a Content-Length that is not a number of bytes, or one with chunks,
// is answered 400 there; every answer closes its connection, so that each request comes through
// the door, which holds 64 connections whose heads are still coming (16 from one address; one
// more takes the place of the oldest of the address that holds the most). A request's line and
// headers fit in kServeConnectionMemory or it gets a 414 or 431 answer, and so does one of more
// than 128 headers and fields of its address together (the door's 431); a body is held to 4 KiB (413 when its
// length says more, the connection dropped when a chunked body or one without a length grows
// past it); a request has kServeRequestSeconds from its connection (or from the answer before
// it) to its last byte, however slowly it comes, and a connection idle that long is closed. An
// address holds at most kServeConnectionsPerAddress connections: one more is closed at once.
// When all but kServeRoom of the kServeConnections places are taken, each new connection takes
// the place of the oldest one still waiting for its request, of the address that holds the most;
// a connection beyond kServeConnections is closed at once. Each connection has a thread of its
// own, so that a slow client delays no other. There are kServeStreams event streams, at most
// kServeStreamsPerAddress from one address (a new one there takes the place of the oldest);
// each sends marks that its page returns as it reads, and a stream whose page has not returned
// one within kServeStreamSeconds, or has left kServeStreamUnread bytes unread, is closed; a new
// stream takes the place of one that has not returned a mark sent a second before, or else of
// the oldest of an address that holds more streams than the new one's would. At most 8
// pictures (1.6 MB each) are sent at once. So the server's resident memory stays within
// kServeMemoryBound above what it holds at rest, whatever its clients send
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
// When all but kServeRoom places are taken, a new connection takes the place of one still
// waiting for its request.
constexpr unsigned kServeRoom = 16;
// From its connection, or from the end of the answer before it, to the end of its body.
constexpr unsigned kServeRequestSeconds = 10;
constexpr unsigned kServeStreams = 8;
constexpr unsigned kServeStreamsPerAddress = 4;
// A stream's page returns the marks it reads within this time, and leaves at most
// kServeStreamUnread bytes unread.
constexpr unsigned kServeStreamSeconds = 10;
constexpr size_t kServeStreamUnread = 1 << 20;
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
