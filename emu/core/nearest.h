// The name a mistyped word most likely meant, for the messages of options and script commands.
#pragma once

#include <string>
#include <vector>

namespace emu {

// The name of names nearest to word, counting a letter added, left out, changed or two
// neighbours swapped as one step; within a step for every three letters of word (one at least).
// Empty when none is that near, or when two are equally near.
std::string Nearest(const std::string& word, const std::vector<std::string>& names);

}  // namespace emu
