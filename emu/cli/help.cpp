// The help of tapemu: one document, told as --help's text and as the manual page tapemu.1.
#include <cctype>
#include <string>
#include <vector>

#include "cli/options.h"
#include "script/script.h"
#include "tapemu_version.inc"

namespace emu {

namespace {

struct Block {
  enum Kind {
    kSection,    // text: the title
    kParagraph,  // text
    kItem,       // term, then text beside or under it
    kNames,      // text: names one after another, spaces between them
    kLines,      // text: lines kept as they are
  } kind;
  std::string term, text;
};

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

std::vector<Block> Document() {
  std::vector<Block> d;
  auto section = [&](const std::string& title) { d.push_back({Block::kSection, "", title}); };
  auto paragraph = [&](const std::string& text) { d.push_back({Block::kParagraph, "", text}); };
  auto item = [&](const std::string& term, const std::string& text) {
    d.push_back({Block::kItem, term, text});
  };

  d.push_back({Block::kLines, "",
               std::string(kUsageLine) + "\n       tapemu --serve [ADDR:]PORT [options] TAPFILE\n"
                                         "       tapemu --help | --version"});
  paragraph(
      "Runs the TAP in TAPFILE, a plug-in of a Topfield TMS receiver, against an emulated "
      "receiver: a disk, playback, the screen and the remote. A SCRIPT drives it as a viewer "
      "would and checks what it does; - reads the script from standard input, as it reads a "
      "SCRIPT that is a pipe (a FIFO, <(...)) or /dev/stdin. A TAP built for "
      "the receiver (MIPS32) runs in the MIPS build of tapemu under qemu-mipsel-static, one built "
      "for this PC in tapemu itself.");

  section("Options");
  for (const OptionInfo& entry : OptionTable()) {
    if (entry.help.empty()) continue;
    std::string term = entry.letter != 0 ? std::string("-") + entry.letter + ", " : "";
    term += "--" + entry.name + (entry.value.empty() ? "" : " " + entry.value);
    item(term, entry.help);
  }
  paragraph(
      "An option's value is the next word or follows an =, as in --disk=DIR; -- ends the "
      "options. Numbers are decimal or 0x hex. A tick is 1/100 s.");

  section("Script commands");
  paragraph("One command a line, in a script of at most " + std::to_string(kMaxScriptBytes >> 20) +
            " MiB. A word that begins with # starts a comment, except in a TEXT or a FILE, which "
            "runs to the end of the line as it stands, # and spaces included.");
  item("file PATH [blocks=N] [inf] [nav]", "a file of N blocks, with empty side files");
  item("folder PATH", "a folder, with the folders above it");
  item("put PATH HEX...", "a file of these bytes");
  item("puttext PATH TEXT", "a file of this text");
  item("play PATH [at=B] [rate=R] [grow=G] [usb] [norecord]",
       "the receiver plays the file; norecord: the play information names no open-file record. "
       "A file name of 128 bytes or more (a recording's with \".inf\") fills the record's name "
       "field, unterminated");
  item("stop", "the playback ends");
  item("key CODE...", "remote keys, one after another");
  item("wait T", "T ticks pass");
  item("restart [afresh]",
       "the receiver starts again, the disk kept; afresh: as tapemu starts it, the calls that "
       "--fail counts counted from here (a recording of the live page begins so)");
  item("screenshot FILE", "a PNG of the screen");
  item("event CODE [P1 [P2]]",
       "any event code (16-bit) and parameters, straight to the TAP's handler; the firmware does "
       "not act on the result");
  item("state STATE SUBSTATE",
       "TAP_GetState reports STATE and SUBSTATE until the TAP calls TAP_ExitNormal or "
       "TAP_EnterNormal (normal is 0 31)");
  item("remove PATH", "a file, or a folder with everything in it, gone from the disk");
  item("language N", "the menu language, as --lang (a TAP reads it when it starts)");
  item("startlength on|off",
       "while a playback starts, report its length at once, its position 0 until the start "
       "delay ends");
  item("takekey CODE",
       "the next key of CODE that the TAP generates is taken before the TAP sees it, as a "
       "plug-in seeing keys first would take it; the firmware still acts on it (Stop ends the "
       "playback)");
  item("expect playing PATH [block=N] [block>=N] [mode=M]", "the playback's file and position");
  item("expect stopped", "nothing plays");
  item("expect exists|absent PATH", "a file or folder is there, or not");
  item("expect size PATH N", "a file of N bytes");
  item("expect bytes PATH HEX...", "a file of these bytes");
  item("expect text PATH TEXT", "a file of this text");
  item("expect dialog shown|hidden", "a region of the TAP on screen, or none");
  item("expect pixel X Y AARRGGBB", "the composed screen's pixel");
  item("expect filelist open|closed", "the firmware's file list");
  item("expect consumed", "the TAP kept the last key or event");
  item("expect passed [CODE]", "the TAP passed the last key or event on (as CODE)");
  item("expect call|nocall NAME [ARG...]",
       "a host call of the TAP with these first arguments, or none (the names below)");
  item("expect terminal N TEXT", "terminal N received TEXT");
  item("expect screen FILE.png [tolerance=N]",
       "the screen matches the PNG (relative to the script's folder), each channel within N "
       "(default 0); otherwise FILE.seen.png gets the screen and FILE.diff.png its differences "
       "in red");
  paragraph(
      "PATHs are TAP paths from the disk's root. TEXT, PATH and ARG take the escapes \\r \\n \\t "
      "\\\\ and \\xHH (\"\\x20\" is a space). Keys the firmware acts on when the TAP passes them "
      "on: 0x1003C (Stop) ends the playback, 0x10042 (the play-list key) opens the file list, "
      "which takes the next key. Other keys of the remote: 0x1000F up, 0x10015 down, 0x10047 "
      "left, 0x10048 right, 0x1001E OK, 0x10017 Exit. The host calls that expect call takes:");
  d.push_back({Block::kNames, "", Joined(HostCallNames())});

  section("Failing calls");
  paragraph("The host calls that --fail CALL takes:");
  d.push_back({Block::kNames, "", Joined(FailingCalls())});

  section("What stays inside the disk");
  paragraph(
      "Every TAP path and the script's PATHs (no .., symbolic link or file with a second hard "
      "link leads out; a device, FIFO or socket is refused too). A PATH has at most " +
      std::to_string(Disk::kMaxPath) + " bytes, " + std::to_string(Disk::kMaxName) +
      " in one name. A screenshot never replaces the TAP, the script or the backdrop, nor a "
      "folder or device; one that cannot be written leaves what was there.");
  paragraph(
      "A TAP can still reach this machine's C library through dlsym, so the process that runs it "
      "(tapemu run again for a PC TAP, qemu for a MIPS TAP) is confined before the TAP's code "
      "first runs, below an init of its own in a PID namespace (where the machine allows none, a "
      "subreaper): nothing it starts outlives the run or the --timeout. Its standard input is "
      "/dev/null (the script, sealed, when it is read from standard input) and its output goes "
      "through pipes that tapemu relays (to a terminal with each control character shown as "
      "text, ESC as ^[), in a session of its own: it never holds the terminal. "
      "It holds no descriptor but those and the status pipe (and the live page's pipes, the "
      "--junit records); its environment is TZ and, in a sanitizer build, ASAN_OPTIONS, "
      "UBSAN_OPTIONS and LSAN_OPTIONS, beside tapemu's own TAPEMU_ names. Every capability is "
      "dropped, even as root. A seccomp filter refuses reboot, kexec, modules, mounts, swap, host "
      "and domain names, clocks, bpf, perf events, ptrace, process_vm_*, keyrings, namespaces, "
      "socket() of every family, System V and POSIX IPC, hard links, watches on files (but inotify "
      "for "
      "the live page's disk) and the terminal's TIOCSTI and TIOCLINUX. Landlock, with every "
      "right the kernel knows, lets it only read, write, make and remove files and folders in the "
      "disk (no links, device nodes, FIFOs or sockets); write files in a private folder of the "
      "run, from which tapemu itself puts each finished screenshot (those of expect screen too) "
      "and the trace at the user's path (written beside, renamed over); read the TAP, the script, "
      "its golden pictures, the backdrop, tapemu's libraries, the MIPS build and its sysroot, the "
      "system's libraries and its own /proc entry; use /dev/null; run its own program; reach no "
      "TCP or UDP port, unix socket, or process outside the run. A kernel whose Landlock lacks a "
      "right that matters here is named in one line; on a kernel without Landlock tapemu says so "
      "in one line and the TAP's files are not confined to its disk (nor its signals, where there "
      "is no PID namespace). Bounds: the TAP writes at "
      "most --max-written MiB to the disk through its calls and holds at most " +
      std::to_string(kMaxTapMemory) +
      " MiB through TAP_MemAlloc, and the run has more than 32 processes only until they are next "
      "counted, every 20 ms (a burst may start hundreds by then, most under qemu): past one of "
      "those the run ends "
      "with exit status 4 and says which. Each process has 2 GiB of address space (8 for qemu, "
      "none in a sanitizer "
      "build), past which its allocations fail. Not bounded: what the TAP writes to its disk, its "
      "private folder or files in memory through the C library itself, and the memory of its "
      "processes together.");
  paragraph(
      "The sandbox protects the machine, not the verdict: on both builds the emulator shares the "
      "TAP's process, so a TAP that attacks the emulator can make a run report anything. Exit "
      "status 0 means \"all held\" for a TAP that does not attack the emulator.");

  section("Exit status");
  item("0", "all held");
  item("1", "an expectation failed");
  item("2",
       "script or option error (also a trace, screenshot or report that could not be "
       "written)");
  item("3", "the TAP cannot be loaded");
  item("4", "the TAP crashed, exited, ended the process or did not return");
  item("5", "tapemu itself failed");

  section("Environment");
  item("TAPEMU_MIPS_DIR",
       "the folder of the MIPS build (its tapemu and sysroot/) that runs a MIPS TAP under "
       "qemu-mipsel-static (default: ../mips beside tapemu in its build folder, lib/tapemu/mips "
       "in an installed tree)");
  item("TMPDIR", "where the temporary disk is made (default /tmp)");
  return d;
}

// Words of text wrapped before column width, the first line from column start (its room left to
// the caller), every other one indented by indent.
std::string Wrap(const std::string& text, size_t indent, size_t start, size_t width) {
  std::string out;
  size_t column = start;
  bool lineEmpty = true;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      column++;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out + "\n";
}

// Text as roff takes it: backslashes and minus signs escaped, no line that begins a request.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    if (c == '\n') out += "\\&";
  }
  return (out.empty() || (out[0] != '.' && out[0] != '\'') ? "" : "\\&") + out;
}

}  // namespace

std::string HelpText() {
  constexpr size_t kWidth = 79, kColumn = 22;
  std::string text;
  Block::Kind last = Block::kSection;
  for (const Block& b : Document()) {
    switch (b.kind) {
      case Block::kSection:
        text += "\n" + b.text + ":\n";
        break;
      case Block::kParagraph:
        // A blank line between paragraphs, and between a list and what follows it.
        if (last != Block::kSection) text += '\n';
        text += Wrap(b.text, 0, 0, kWidth);
        break;
      case Block::kItem:
        text += "  " + b.term;
        if (2 + b.term.size() < kColumn - 1)
          text.append(kColumn - 2 - b.term.size(), ' ');
        else
          text.append("\n").append(kColumn, ' ');
        text += Wrap(b.text, kColumn, kColumn, kWidth);
        break;
      case Block::kNames:
        text += "  " + Wrap(b.text, 2, 2, kWidth);
        break;
      case Block::kLines:
        text += b.text + "\n";
        break;
    }
    last = b.kind;
  }
  return text;
}

std::string ManualPage() {
  std::string page = ".TH TAPEMU 1 \"\" \"tapemu " TAPEMU_VERSION
                     "\" \"User Commands\"\n.nh\n"
                     ".SH NAME\n"
                     "tapemu \\- run a Topfield receiver's TAP in an emulated receiver\n";
  bool synopsis = true;
  for (const Block& b : Document()) {
    switch (b.kind) {
      case Block::kSection: {
        std::string title = b.text;
        for (char& c : title) c = char(toupper(static_cast<unsigned char>(c)));
        page += ".SH " + Roff(title) + "\n";
        break;
      }
      case Block::kParagraph:
        page += ".PP\n" + Roff(b.text) + "\n";
        break;
      case Block::kItem:
        page += ".TP\n\\fB" + Roff(b.term) + "\\fR\n" + Roff(b.text) + "\n";
        break;
      case Block::kNames:
        page += ".RS\n.ad l\n" + Roff(b.text) + "\n.ad b\n.RE\n";
        break;
      case Block::kLines: {
        std::string lines = b.text;
        const std::string usage = "usage: ";
        if (lines.rfind(usage, 0) == 0) lines = lines.substr(usage.size());
        page += std::string(synopsis ? ".SH SYNOPSIS\n" : "") + ".nf\n";
        size_t at = 0;
        while (at <= lines.size()) {
          size_t end = lines.find('\n', at);
          if (end == std::string::npos) end = lines.size();
          std::string line = lines.substr(at, end - at);
          size_t start = line.find_first_not_of(' ');
          page += Roff(start == std::string::npos ? "" : line.substr(start)) + "\n";
          at = end + 1;
        }
        page += ".fi\n";
        if (synopsis) page += ".SH DESCRIPTION\n";
        synopsis = false;
        break;
      }
    }
  }
  return page;
}

std::string VersionText() {
  return "tapemu " TAPEMU_VERSION " (Tobrin), commit " TAPEMU_COMMIT "\n";
}

}  // namespace emu
