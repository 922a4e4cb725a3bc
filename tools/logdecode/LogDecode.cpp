// tiklo-logdecode: turns the scrambled payment result of a production log
// line back into its JSON, for support staff.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "agent/gateway/GatewaySettings.h"
#include "agent/gateway/ResultScramble.h"

namespace {

// Printed to standard output for -h or --help, and to standard error for an unknown option or an
// option given without its value.
const char* kUsage =
    "usage: tiklo-logdecode [--mask BYTE | --env TIKLO_ENV.ini] [-f LOGFILE]... [LINE]...\n"
    "Decodes the \"Enc Data[...]\" text of payment result lines (or a line that is only\n"
    "that Base64 text). Without lines or files, lines are read from standard input.\n"
    "The one-byte value is RESULT_LOG_MASK of the installation (default 0x5A).\n";

using namespace tiklo::gateway;

// Returns 0 or 1 so that main can OR the results into its exit status. With quietMisses set, as
// for lines read from files and standard input, a line without scrambled text is skipped silently
// and counts as success. Lines given on the command line report the miss and fail. Text that is
// not Base64 always fails, in both modes.
int DecodeLine(const std::string& line, std::uint8_t mask, bool quietMisses) {
  auto text = FindScrambledText(line);
  if (!text) {
    if (!quietMisses) std::fprintf(stderr, "tiklo-logdecode: no scrambled result in the line\n");
    return quietMisses ? 0 : 1;
  }
  auto json = UnscrambleResult(*text, mask);
  if (!json) {
    std::fprintf(stderr, "tiklo-logdecode: not Base64: %.40s...\n", text->c_str());
    return 1;
  }
  std::fwrite(json->data(), 1, json->size(), stdout);
  // Ends the output with a newline only when the JSON lacks one, so each decoded line prints on a
  // line of its own.
  if (json->empty() || json->back() != '\n') std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Starts from the default-constructed settings; later --mask and --env options override it, and
  // the last one given wins.
  std::uint8_t mask = GatewaySettings().resultLogMask;
  std::vector<std::string> lines;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // When --mask, --env or -f is the last argument, its condition is false and the argument falls
    // through to the dash check below, which prints the usage and exits with 1.
    if (a == "--mask" && i + 1 < argc) {
      if (!ParseByte(argv[++i], &mask)) {
        std::fprintf(stderr, "tiklo-logdecode: --mask takes a byte value (0x5A, 90)\n");
        return 1;
      }
    } else if (a == "--env" && i + 1 < argc) {
      std::vector<std::string> problems;
      // Problems found while loading are collected and then ignored; the mask is taken from
      // whatever settings come back.
      mask = LoadGatewaySettings(argv[++i], ".", &problems).resultLogMask;
    } else if (a == "-f" && i + 1 < argc) {
      files.push_back(argv[++i]);
    } else if (!a.empty() && a[0] == '-') {
      std::fputs(kUsage, stderr);
      return 1;
    } else {
      lines.push_back(a);
    }
  }
  int status = 0;
  // Command-line lines are decoded first, then the files, and standard input only when neither was
  // given.
  for (const auto& line : lines) status |= DecodeLine(line, mask, false);
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "tiklo-logdecode: cannot read %s\n", file.c_str());
      status = 1;
      continue;
    }
    std::string line;
    // Lines in files are first filtered on "Enc Data[", and each remaining candidate is decoded
    // quietly.
    while (std::getline(in, line))
      if (line.find("Enc Data[") != std::string::npos) status |= DecodeLine(line, mask, true);
  }
  if (lines.empty() && files.empty()) {
    std::string line;
    while (std::getline(std::cin, line)) status |= DecodeLine(line, mask, true);
  }
  // Exit status is 1 if any line or file failed, otherwise 0.
  return status;
}
