// tiklo-sim-reader: plays the card reader on a pseudo-terminal.
//
//   tiklo-sim-reader [--family V2.1P] [--link PATH] [--control SOCKET]
//                    [--scenario FILE] [--log FILE] [--stdin]
//
// Prints "PORT <terminal path>" on standard output once the port is ready.
// Every frame is logged in hex ("RX"/"TX"); control commands come from the
// scenario file, the control socket and (with --stdin) the keyboard.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "FrameAssembler.h"
#include "ReaderModel.h"
#include "ScenarioRunner.h"

using namespace tiklo::sim;

namespace {
// Set by SIGINT and SIGTERM; the main loop checks it before each round.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

FILE* gLog = stderr;

void LogFrame(const char* direction, const Bytes& f) {
  std::fprintf(gLog, "%s", direction);
  for (auto b : f) std::fprintf(gLog, " %02X", b);
  std::fprintf(gLog, "\n");
  std::fflush(gLog);
}

void LogLine(const std::string& line) {
  std::fprintf(gLog, "%s\n", line.c_str());
  std::fflush(gLog);
}

// The master is non-blocking, so when its buffer is full the write waits up to one second for room
// before giving up; partial writes continue where they stopped.
bool WriteAll(int fd, const Bytes& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A connected control client; buffer holds a partial line until its newline arrives.
struct Client {
  int fd;
  std::string buffer;
};

void Usage() {
  std::fprintf(stderr,
               "usage: tiklo-sim-reader [--family V1.50|V1.6P|V2.0P|V1.0S|V2.1P|old] [--link PATH]\n"
               "                        [--control SOCKET] [--scenario FILE] [--log FILE] [--stdin]\n");
}
}  // namespace

int main(int argc, char** argv) {
  std::string family = "V2.1P", link, control, scenario, logPath;
  bool useStdin = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value; an option with no value prints usage and
    // exits with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--family") family = value();
    else if (a == "--link") link = value();
    else if (a == "--control") control = value();
    else if (a == "--scenario") scenario = value();
    else if (a == "--log") logPath = value();
    else if (a == "--stdin") useStdin = true;
    else {
      Usage();
      return 2;
    }
  }
  const FamilyRow* row = FindFamily(family);
  if (!row) {
    std::fprintf(stderr, "unknown family %s\n", family.c_str());
    return 2;
  }
  if (!logPath.empty()) {
    gLog = std::fopen(logPath.c_str(), "a");
    if (!gLog) {
      std::fprintf(stderr, "cannot open %s\n", logPath.c_str());
      return 2;
    }
  }
  // The scenario is loaded before the terminal exists, so an unreadable file fails without leaving
  // a link behind.
  ScenarioRunner runner;
  if (!scenario.empty()) {
    std::string err = runner.Load(scenario);
    if (!err.empty()) {
      std::fprintf(stderr, "%s\n", err.c_str());
      return 2;
    }
  }

  // Both ends raw; our own handle on the terminal side stays open so that the
  // agent's opens and closes never hang the line up.
  termios tio{};
  ::cfmakeraw(&tio);
  int master = -1, slave = -1;
  char name[256];
  if (::openpty(&master, &slave, name, &tio, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  ::tcsetattr(slave, TCSANOW, &tio);
  ::tcsetattr(master, TCSANOW, &tio);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // Any existing file at the link path is removed first, so the link always points at this run's
  // terminal.
  if (!link.empty()) {
    ::unlink(link.c_str());
    if (::symlink(name, link.c_str()) != 0) {
      std::perror("symlink");
      return 1;
    }
  }

  int listener = -1;
  if (!control.empty()) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, hence the >= test.
    if (control.size() >= sizeof addr.sun_path) {
      std::fprintf(stderr, "control socket path too long\n");
      return 2;
    }
    // A leftover socket file is removed first because bind fails on an existing path.
    std::strcpy(addr.sun_path, control.c_str());
    ::unlink(control.c_str());
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0) {
      std::perror("control socket");
      return 1;
    }
    ::chmod(control.c_str(), 0600);
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // With SIGPIPE ignored, writing to a closed peer returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  ReaderModel model(*row);
  tiklo::nfclib::FrameAssembler assembler;
  std::vector<Client> clients;
  std::string stdinBuffer;
  LogLine(std::string("reader ") + row->family + " " + row->version + " serial " + row->serial + " on " + name);
  // Printed only after the terminal, link and socket are all ready, so a parent reading standard
  // output can open the port at once.
  std::printf("PORT %s\n", name);
  std::fflush(stdout);

  // Each frame is logged before it is written; a failed write is not reported.
  auto send = [&](const std::vector<Bytes>& frames) {
    for (const auto& f : frames) {
      LogFrame("TX", f);
      WriteAll(master, f);
    }
  };
  // Replies "ERR <text>" on failure and "OK" otherwise, appending the model's status for lines
  // starting with "status".
  auto runControl = [&](const std::string& line) -> std::string {
    std::vector<Bytes> out;
    std::string err = model.Control(line, out);
    LogLine("CONTROL " + line + (err.empty() ? "" : " -> " + err));
    send(out);
    if (!err.empty()) return "ERR " + err;
    return line.rfind("status", 0) == 0 ? "OK " + model.Status() : "OK";
  };

  while (!gStop && !model.Unplugged()) {
    std::vector<Bytes> out;
    std::vector<std::string> errors;
    // Due scenario steps run first, so their frames go out before the loop waits for input.
    runner.Run(model, ScenarioRunner::Clock::now(), out, errors);
    send(out);
    for (const auto& e : errors) LogLine("SCENARIO " + e);
    if (model.Unplugged()) break;

    std::vector<pollfd> fds{{master, POLLIN, 0}};
    if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    if (useStdin) fds.push_back({0, POLLIN, 0});
    // The poll set is ordered master, listener, stdin, then clients; the index walk below relies
    // on this order.
    std::size_t firstClient = fds.size();
    for (const auto& c : clients) fds.push_back({c.fd, POLLIN, 0});
    // The timeout defaults to 200 ms and is shortened to the next scenario deadline.
    int timeout = 200;
    int due = runner.DueInMs(ScenarioRunner::Clock::now());
    if (due >= 0 && due < timeout) timeout = due;
    if (!runner.Done() && due < 0) timeout = 20;  // waiting for a command to arrive
    if (assembler.HasPending()) timeout = std::min(timeout, 300);
    int r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) break;
    // When poll times out with a partial frame in the assembler, those bytes are flushed and
    // logged as bad frames.
    if (r == 0 && assembler.HasPending()) {
      for (const auto& f : assembler.Flush()) LogFrame("RX-BAD", f);
    }
    if (r <= 0) continue;

    if (fds[0].revents & POLLIN) {
      std::uint8_t buf[2048];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        for (const auto& f : assembler.Push(buf, static_cast<std::size_t>(n))) {
          LogFrame("RX", f);
          send(model.OnFrame(f));
        }
      }
    }
    std::size_t idx = 1;
    if (listener >= 0) {
      if (fds[idx].revents & POLLIN) {
        int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A new client joins the poll set from the next round.
        if (c >= 0) clients.push_back({c, {}});
      }
      ++idx;
    }
    auto lines = [&](std::string& buffer, const char* data, std::size_t n, auto&& reply) {
      buffer.append(data, n);
      // Once buffered text exceeds 4096 bytes, everything buffered is dropped, including complete
      // lines.
      if (buffer.size() > 4096) buffer.clear();  // a line that long is not a command
      for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        // The trailing CR is removed so CRLF clients work; empty lines get no reply.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) reply(runControl(line));
      }
    };
    if (useStdin) {
      if (fds[idx].revents & (POLLIN | POLLHUP)) {
        char buf[512];
        // End of input or a read error stops keyboard reading for the rest of the run.
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n > 0) lines(stdinBuffer, buf, static_cast<std::size_t>(n), [](const std::string& s) {
          std::printf("%s\n", s.c_str());
          std::fflush(stdout);
        });
        else useStdin = false;
      }
      ++idx;
    }
    for (std::size_t k = firstClient; k < fds.size(); ++k) {
      Client& c = clients[k - firstClient];
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[512];
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      // A closed or failed client is marked with fd -1 and removed after the loop, which keeps the
      // index mapping valid while the loop runs.
      if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        continue;
      }
      int fd = c.fd;
      lines(c.buffer, buf, static_cast<std::size_t>(n), [fd](const std::string& s) {
        std::string out = s + "\n";
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      });
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
  }
  // Shutdown closes the clients and both terminal ends, and removes the socket file and the link
  // so a later run starts fresh.
  LogLine("reader unplugged");
  for (auto& c : clients) ::close(c.fd);
  if (listener >= 0) {
    ::close(listener);
    ::unlink(control.c_str());
  }
  if (!link.empty()) ::unlink(link.c_str());
  ::close(slave);
  ::close(master);
  return 0;
}
