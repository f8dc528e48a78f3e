#include "core/nearest.h"

#include <algorithm>

namespace emu {

namespace {

// Steps from a to b (optimal string alignment: no letter is edited twice).
size_t Steps(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    for (size_t j = 1; j <= b.size(); j++) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string Nearest(const std::string& word, const std::vector<std::string>& names) {
  // Long words are not compared letter by letter: a script line can be long.
  if (word.empty() || word.size() > 64) return "";
  size_t within = std::max<size_t>(1, word.size() / 3);
  std::string best;
  size_t bestSteps = within + 1;
  bool tie = false;
  for (const std::string& name : names) {
    size_t steps = Steps(word, name);
    if (steps < bestSteps) {
      best = name;
      bestSteps = steps;
      tie = false;
    } else if (steps == bestSteps && name != best) {
      tie = true;
    }
  }
  return bestSteps <= within && !tie ? best : "";
}

}  // namespace emu
