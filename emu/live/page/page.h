// The live receiver's page (index.html, page.css, page.js, icon.svg), built into tapemu.
#pragma once

#include <string_view>
#include <vector>

namespace emu {

struct PageFile {
  const char* path;  // as requested: "/", "/page.js"
  const char* type;  // Content-Type
  std::string_view text;
};

const std::vector<PageFile>& PageFiles();

}  // namespace emu
