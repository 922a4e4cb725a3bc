// tiklo-sim-vanhost: the VAN host simulator as a program.
//   tiklo-sim-vanhost [--port N] [--script B[:count],B...] [--stall-ms N]
//                     [--tid TID] [--frames FILE] [--max-connections N] [--seconds N]
// Listens on 127.0.0.1 only and prints "listening on 127.0.0.1:<port>".
#include "van_host_sim.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

using namespace tiklo::sim;

namespace {

// Maps the names accepted by --script to simulator behaviours. usage() lists them in the map's
// sorted order.
const std::map<std::string, Behaviour> kBehaviours = {
    {"normal", Behaviour::Normal},
    {"no-enq", Behaviour::NoEnq},
    {"triple-enq", Behaviour::TripleEnq},
    {"wrong-first-byte", Behaviour::WrongFirstByte},
    {"nak", Behaviour::NakRequest},
    {"drop-answer", Behaviour::DropAnswer},
    {"stall", Behaviour::StallMidAnswer},
    {"bad-lrc", Behaviour::BadLrc},
    {"refuse", Behaviour::Refuse},
    {"no-eot", Behaviour::NoClosingEot},
    {"close-after-enq", Behaviour::CloseAfterEnq},
    {"close-after-request", Behaviour::CloseAfterRequest},
    {"cancel-nak", Behaviour::CancelNak},
    {"bare", Behaviour::Bare},
};

// Returns 2, which main hands back as the exit status for an unknown option, an option missing its
// value, or an unknown behaviour name.
int usage() {
    std::fprintf(stderr,
                 "usage: tiklo-sim-vanhost [--port N] [--script B[:count],...] [--stall-ms N] [--tid TID]\n"
                 "                         [--frames FILE] [--max-connections N] [--seconds N]\n"
                 "behaviours:");
    for (const auto& [name, b] : kBehaviours) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

// Writes each byte as two uppercase hex digits, so the bytes 02 41 become "0241".
std::string hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

}  // namespace

// Parses the options, starts the simulator, reports the bound port, then every 100 ms appends new
// frames to the file and checks the exit limits.
int main(int argc, char** argv) {
    // A value of 0 for maxConnections or seconds turns that limit off. With both off, the loop
    // runs until the process is killed.
    int port = 0, stallMs = 3000, maxConnections = 0, seconds = 0;
    std::string framesFile;
    VanHostSim sim;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument. For a last option with no value it returns nullptr, so the
        // option falls through to usage().
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        // atoi yields 0 for text that is not a number. Port 0 lets the system pick a free port,
        // and the printed line gives the real one.
        if (a == "--port" && (v = next())) port = std::atoi(v);
        else if (a == "--stall-ms" && (v = next())) stallMs = std::atoi(v);
        else if (a == "--max-connections" && (v = next())) maxConnections = std::atoi(v);
        else if (a == "--seconds" && (v = next())) seconds = std::atoi(v);
        else if (a == "--frames" && (v = next())) framesFile = v;
        else if (a == "--tid" && (v = next())) sim.setAssignedTid(v);
        else if (a == "--script" && (v = next())) {
            // Each comma-separated item is a name or name:count, and a missing count means 1. For
            // example, "nak:3,normal" queues NakRequest with count 3, then Normal with count 1.
            std::stringstream list(v);
            std::string item;
            while (std::getline(list, item, ',')) {
                std::string name = item.substr(0, item.find(':'));
                // "name:" with nothing after the colon gives a count of 0.
                int count = item.find(':') == std::string::npos ? 1 : std::atoi(item.c_str() + item.find(':') + 1);
                auto it = kBehaviours.find(name);
                if (it == kBehaviours.end()) return usage();
                sim.push(it->second, count);
            }
        } else {
            return usage();
        }
    }
    // Applied after parsing, so the option order does not matter.
    sim.setStallMs(stallMs);
    int bound = sim.start(port);
    if (bound < 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // Printed only once the socket is bound, so a parent process can wait for this line and read
    // the port from it.
    std::printf("listening on 127.0.0.1:%d\n", bound);
    // Flushed at once, since stdout is block-buffered when it is piped to another process.
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();
    // Counts the records already written, so each pass appends only the new ones. Earlier file
    // contents are kept because the file opens in append mode.
    size_t written = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Returns a full copy of the record list on every pass.
        auto frames = sim.frames();
        // Each line holds the connection index, the direction (T>H from the terminal, H>T from the
        // host) and the bytes in hex.
        if (!framesFile.empty() && frames.size() > written) {
            std::ofstream out(framesFile, std::ios::app);
            for (; written < frames.size(); ++written)
                out << frames[written].connection << (frames[written].fromTerminal ? " T>H " : " H>T ")
                    << hex(frames[written].bytes) << "\n";
        }
        // Connections are counted when they are accepted, and the limits are checked only between
        // 100 ms sleeps. The connection that reaches the limit may therefore still be in progress
        // when stop() is called.
        if (maxConnections > 0 && sim.connections() >= maxConnections) break;
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
    }
    // Joins the server thread before main returns 0.
    sim.stop();
    return 0;
}
