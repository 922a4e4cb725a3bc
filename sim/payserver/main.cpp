// tiklo-sim-payserver: the payment-server simulator as a program.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sim/payserver/PaySimulator.h"

namespace {
// Set only from the signal handler and polled by the main loop every 100 ms; sig_atomic_t keeps
// the write from the handler well defined.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Usage() {
  std::fprintf(stderr,
               "usage: tiklo-sim-payserver [--port N] [--cert-dir DIR] [--cert-host NAME]... [--journal FILE]\n"
               "                           [--files DIR] [--seed-pos posTid,apiKey,registrationNumber,vanPosTid]\n"
               "  --port       listening port on 127.0.0.1 (default %d, 0 = any free port)\n"
               "  --cert-dir   folder for the generated ca.pem, server.pem, server.key (default ./SimCA)\n"
               "  --cert-host  name of the server certificate (repeatable; default 127.0.0.1 and localhost)\n"
               "  --journal    every request as one JSON line\n"
               "  --files      folder served under /files/<name>\n"
               "  --seed-pos   a POS terminal that is registered from the start\n",
               tiklo::sim::kDefaultPort);
}
}  // namespace

int main(int argc, char** argv) {
  tiklo::sim::SimOptions options;
  // Relative to the working directory; generated files land there unless --cert-dir is given.
  options.certDir = "SimCA";
  bool customHosts = false;
  std::vector<tiklo::sim::SimPos> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the following argument as this option's value; an option at the end without a value
    // prints usage and exits with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      // atoi turns a non-numeric value into 0, which asks for any free port.
      options.port = std::atoi(value().c_str());
    } else if (arg == "--cert-dir") {
      options.certDir = value();
    } else if (arg == "--cert-host") {
      // The first --cert-host replaces the default host list; later ones add to it.
      if (!customHosts) options.certHosts.clear();
      customHosts = true;
      options.certHosts.push_back(value());
    } else if (arg == "--journal") {
      options.journalPath = value();
    } else if (arg == "--files") {
      options.filesDir = value();
    } else if (arg == "--seed-pos") {
      std::string v = value();
      tiklo::sim::SimPos pos;
      // Splits on commas into the four fields in this order. Missing fields stay empty, and text
      // after a fourth comma is dropped: "A,B,C,D,E" gives vanPosTid "D".
      std::string* parts[] = {&pos.posTid, &pos.apiKey, &pos.registrationNumber, &pos.vanPosTid};
      size_t start = 0;
      for (int k = 0; k < 4; ++k) {
        size_t comma = v.find(',', start);
        *parts[k] = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? v.size() : comma + 1;
      }
      seeds.push_back(pos);
    } else {
      Usage();
      // Only --help and -h exit with 0; any other unknown argument exits with 2.
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  tiklo::sim::PaySimulator sim(options);
  // Seeded terminals are added before Start, so they are registered before any request can arrive.
  for (const auto& s : seeds) sim.State().AddPos(s);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "tiklo-sim-payserver: %s\n", error.c_str());
    return 1;
  }
  // Handlers are installed only after a successful start, so a signal during startup still uses
  // the default action.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("tiklo-sim-payserver listening on %s (CA: %s)\n", sim.BaseUrl().c_str(), sim.Pki().caCert.c_str());
  std::fflush(stdout);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sim.Stop();
  return 0;
}
