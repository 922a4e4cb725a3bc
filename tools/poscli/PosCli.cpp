// tiklo-pos: the reference POS client. Sends one request to the agent's
// listener over TLS and prints the reply.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <json/json.h>

#include "agent/gateway/PosClient.h"

namespace {

// Printed to standard output for --help and to standard error, through Usage, for every argument
// error.
const char* kUsage =
    "usage: tiklo-pos [options] (--json TEXT | --cmd NAME [--trid ID] [--mode M] [--set Member=Value]...)\n"
    "  --host ADDR      listener address (127.0.0.1)\n"
    "  --port N         listener port (32411)\n"
    "  --cafile FILE    verify the listener's certificate against FILE (and its IP address)\n"
    "  --tls-max V      highest TLS version the client offers: 1.0, 1.1, 1.2 or 1.3\n"
    "  --web            URL-encode the framed request (web installation)\n"
    "  --raw            send the --json text as it is, without JSON_DATA=[ ... ]JSON_END\n"
    "  --split N        send the request in pieces of N bytes (separate TLS records)\n"
    "  --timeout MS     time-out of each step (10000)\n"
    "  --cmd NAME       build {\"Cmd\":NAME, ...}; --mode N gives a native client, none a web client\n"
    "Prints the reply text without its zero padding; the byte count goes to stderr.\n"
    "Exit status: 0 reply received, 3 closed without reply, 2 connection or TLS failure, 1 usage.\n";

// Returns the usage exit status, so that callers can write `return Usage();`.
int Usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tiklo::posclient::ClientOptions options;
  std::string json;
  bool web = false;
  bool raw = false;
  size_t split = 0;
  Json::Value request(Json::objectValue);
  bool built = false;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances i only when a value follows. A value option given last yields null, makes its
    // branch false and reaches the final else, which is a usage error.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--web") {
      web = true;
    } else if (a == "--raw") {
      raw = true;
    } else if ((a == "--host") && (v = next())) {
      options.host = v;
    } else if (a == "--port" && (v = next())) {
      // atoi gives 0 for text that is not numeric; the value is not checked here.
      options.port = std::atoi(v);
    } else if (a == "--cafile" && (v = next())) {
      options.caFile = v;
    } else if (a == "--tls-max" && (v = next())) {
      options.maxTls = v;
    } else if (a == "--split" && (v = next())) {
      // A split of 0, which is also what non-numeric text gives, means the request is sent in one
      // piece.
      split = static_cast<size_t>(std::strtoul(v, nullptr, 10));
    } else if (a == "--timeout" && (v = next())) {
      options.timeoutMs = std::atoi(v);
    } else if (a == "--json" && (v = next())) {
      json = v;
    } else if (a == "--cmd" && (v = next())) {
      // Only --cmd sets built. The --trid, --mode and --set members are collected always, but they
      // are sent only when --cmd was given too, and the built JSON then replaces any --json text.
      request["Cmd"] = v;
      built = true;
    } else if (a == "--trid" && (v = next())) {
      request["TikloTRID"] = v;
    } else if (a == "--mode" && (v = next())) {
      request["TikloMode"] = v;
    } else if (a == "--set" && (v = next())) {
      std::string kv = v;
      size_t eq = kv.find('=');
      if (eq == std::string::npos) return Usage();
      // Splits at the first '=', so the value may itself contain '='; every value is stored as a
      // string, and a repeated member keeps the last value.
      request[kv.substr(0, eq)] = kv.substr(eq + 1);
    } else {
      return Usage();
    }
  }
  if (built) {
    Json::StreamWriterBuilder w;
    // Compact output with no indentation, and non-ASCII text written as UTF-8 rather than escaped.
    w["indentation"] = "";
    w["emitUTF8"] = true;
    json = Json::writeString(w, request);
  }
  // Without --raw an empty request is a usage error; with --raw an empty text is allowed and sent
  // as it is.
  if (json.empty() && !raw) return Usage();

  // Framing comes first and URL encoding second, so --split cuts the bytes that actually go on the
  // wire.
  std::string wire = raw ? json : tiklo::posclient::Frame(json);
  if (web) wire = tiklo::posclient::UrlEncode(wire);
  std::vector<std::string> pieces;
  if (split > 0) {
    // For example, a 10-byte wire with --split 4 gives pieces of 4, 4 and 2 bytes.
    for (size_t p = 0; p < wire.size(); p += split) pieces.push_back(wire.substr(p, split));
  } else {
    pieces.push_back(wire);
  }

  tiklo::posclient::Exchange ex = tiklo::posclient::Send(options, pieces);
  // A failed handshake covers both connection and TLS failures and gives exit status 2.
  if (!ex.handshake) {
    std::fprintf(stderr, "tiklo-pos: %s\n", ex.error.c_str());
    return 2;
  }
  std::fprintf(stderr, "reply: %zu bytes (%s)\n", ex.bytes.size(), ex.tlsVersion.c_str());
  // A handshake with no reply bytes gives exit status 3, with the error text appended when there
  // is one.
  if (ex.bytes.empty()) {
    std::fprintf(stderr, "tiklo-pos: closed without reply%s%s\n", ex.error.empty() ? "" : ": ", ex.error.c_str());
    return 3;
  }
  // Cuts the reply at the first NUL to drop its zero padding; when there is no NUL, find returns
  // npos and the whole reply is kept.
  std::string text = ex.bytes.substr(0, ex.bytes.find('\0'));
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
  return 0;
}
