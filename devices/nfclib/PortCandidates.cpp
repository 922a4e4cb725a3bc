/*
 * Turns the ';'-separated candidate list into device paths. SplitCandidates cuts the list and
 * trims spaces and tabs from each item, dropping empty items. ExpandCandidates runs each item
 * through glob and keeps list order, skipping any path already collected.
 */
#include "PortCandidates.h"

#include <algorithm>
#include <glob.h>

namespace tiklo::nfclib {

std::vector<std::string> SplitCandidates(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets the item after the last ';' be examined too: "a;;b " gives "a" and "b".
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    auto notBlank = [](unsigned char c) { return c != ' ' && c != '\t'; };
    auto b = std::find_if(item.begin(), item.end(), notBlank);
    auto e = std::find_if(item.rbegin(), item.rend(), notBlank).base();
    // Items made only of blanks are dropped.
    if (b < e) out.emplace_back(b, e);
    start = end + 1;
  }
  return out;
}

std::vector<std::string> ExpandCandidates(const std::string& list) {
  std::vector<std::string> out;
  for (const auto& pattern : SplitCandidates(list)) {
    glob_t g{};
    // A pattern without a match, or a literal path that does not exist, makes glob return nonzero
    // and adds nothing.
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
      for (std::size_t i = 0; i < g.gl_pathc; ++i) {
        std::string path = g.gl_pathv[i];
        if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
      }
    }
    ::globfree(&g);
  }
  return out;
}

}  // namespace tiklo::nfclib
