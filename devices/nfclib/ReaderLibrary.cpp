/*
 * Holds the single connection behind the C functions. Connect opens the port, requires an answer
 * to the firmware-version probe, creates a wake pipe and starts ReaderLoop. ReaderLoop cuts
 * incoming bytes into frames and hands each one to the registered receiver. Disconnect writes to
 * the pipe to stop the loop before it closes the port. apiMutex_ lets only one API call run at a
 * time, while receiverMutex_ guards the receiver and is held during each callback. StartDownload
 * is allowed only while no port is open.
 */
#include "ReaderLibrary.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "FrameAssembler.h"
#include "PortCandidates.h"
#include "ReaderProbe.h"

namespace tiklo::nfclib {

namespace {
// snprintf cuts the text to fit and NUL-terminates it whenever size is nonzero.
void CopyText(char* dst, std::size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

// Resolves symlinks, then strips a leading /dev/: a link resolving to /dev/ttyUSB0 gives ttyUSB0.
// A path that does not resolve is used as given.
std::string KernelName(const std::string& path) {
  char resolved[PATH_MAX];
  std::string real = ::realpath(path.c_str(), resolved) ? resolved : path;
  auto pos = real.find("/dev/");
  // Only a /dev/ at the very start is removed; any other path is returned whole.
  return pos == 0 ? real.substr(5) : real;
}
}  // namespace

ReaderLibrary& ReaderLibrary::Instance() {
  // Function-local static: created on first use and destroyed at program exit, and the destructor
  // then stops the reader thread.
  static ReaderLibrary library;
  return library;
}

ReaderLibrary::ReaderLibrary() : candidates_(kDefaultPortCandidates) {}

ReaderLibrary::~ReaderLibrary() {
  // The reader thread is stopped before the port closes, so it never polls a closed descriptor.
  StopReader();
  port_.Close();
  download_.Join();
}

void ReaderLibrary::SetPortCandidates(const std::string& list) {
  std::lock_guard<std::mutex> lock(apiMutex_);
  candidates_ = list;
}

void ReaderLibrary::SetTimeouts(int probeMs, int frameMs) {
  // Values of zero or below leave the current setting unchanged; both settings are atomic, so no
  // lock is taken.
  if (probeMs > 0) probeMs_ = probeMs;
  if (frameMs > 0) frameMs_ = frameMs;
}

int ReaderLibrary::QueryPorts(TikloNfcPortInfo** list, int mode, int baudRate, int* count) {
  std::lock_guard<std::mutex> lock(apiMutex_);
  // count is zeroed first, so the caller sees 0 even when list is null.
  if (count) *count = 0;
  if (!list || !count) return 0;
  *list = nullptr;
  // ports_ owns the returned array; the pointer handed out stays valid only until the next
  // QueryPorts call clears it.
  ports_.clear();
  int index = 0;
  for (const auto& path : ExpandCandidates(candidates_)) {
    // Skips the connected port, so probing cannot take the answers meant for the reader thread.
    if (port_.IsOpen() && port_.Path() == path) continue;  // in use by this library
    SerialPort probe;
    // Ports that fail to open or configure, including on an unsupported baud rate, are skipped
    // without a report.
    if (!probe.Open(path, baudRate)) continue;
    std::optional<std::string> version;
    // Mode 1 keeps only ports where a reader answers; any other mode lists every port that opens,
    // with an empty version.
    if (mode == 1) {
      version = ProbeReader(probe, probeMs_);
      if (!version) continue;
    }
    TikloNfcPortInfo info{};
    // Indices run consecutively over the listed ports, not over all candidates.
    info.port = index++;
    CopyText(info.fwVersion, sizeof info.fwVersion, version.value_or(""));
    CopyText(info.hwId, sizeof info.hwId, KernelName(path));
    CopyText(info.description, sizeof info.description, "Serial port " + path);
    CopyText(info.path, sizeof info.path, path);
    ports_.push_back(info);
  }
  // When no port qualifies, the result is 0 with list null and count 0.
  if (ports_.empty()) return 0;
  *list = ports_.data();
  *count = static_cast<int>(ports_.size());
  return 1;
}

int ReaderLibrary::Connect(const std::string& portName, int baudRate) {
  std::lock_guard<std::mutex> lock(apiMutex_);
  // A bad baud rate or empty name gives -1, kept apart from 0 for an open or probe failure.
  if (SpeedFor(baudRate) == 0 || portName.empty()) return -1;
  // If the same port is already open and its link still live, the call returns 2 without
  // reopening; a lost link on that port is reopened.
  if (port_.IsOpen() && !lost_ && port_.Path() == portName) return 2;
  // Any earlier connection, even on another port, is stopped and closed first.
  StopReader();
  port_.Close();
  if (!port_.Open(portName, baudRate)) {
    if (debug_) std::fprintf(stderr, "[TikloNfcLib] open failed: %s\n", port_.Error().c_str());
    return 0;
  }
  if (!ProbeReader(port_, probeMs_)) {
    if (debug_) std::fprintf(stderr, "[TikloNfcLib] no reader answers on %s\n", portName.c_str());
    port_.Close();
    return 0;
  }
  // A non-blocking, close-on-exec pipe; StopReader writes to it to wake the loop's poll.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    port_.Close();
    return 0;
  }
  // lost_ is cleared before the thread starts, because the thread sets it when the link drops.
  lost_ = false;
  reader_ = std::thread(&ReaderLibrary::ReaderLoop, this);
  return 1;
}

void ReaderLibrary::StopReader() {
  if (reader_.joinable()) {
    // One byte on the pipe makes the loop return; the write result is ignored.
    char c = 'q';
    (void)!::write(wake_[1], &c, 1);
    reader_.join();
  }
  // Both pipe ends are closed and reset to -1, so a repeated call closes nothing twice.
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int ReaderLibrary::Disconnect() {
  std::lock_guard<std::mutex> lock(apiMutex_);
  // Returns 1 whenever a port was open, even if its link had already been lost.
  bool wasOpen = port_.IsOpen();
  StopReader();
  port_.Close();
  lost_ = false;
  return wasOpen ? 1 : 0;
}

int ReaderLibrary::SetReceiver(TikloNfcReceiver receiver, void* context) {
  // Waits for any running callback to finish, since Deliver holds the same mutex.
  std::lock_guard<std::mutex> lock(receiverMutex_);
  receiver_ = receiver;
  context_ = context;
  return 1;
}

int ReaderLibrary::Send(const unsigned char* frame, int length) {
  std::lock_guard<std::mutex> lock(apiMutex_);
  // Refused when nothing is connected, or after the link was lost until Connect succeeds again.
  if (!frame || length <= 0 || !port_.IsOpen() || lost_) return 0;
  DebugFrame("TX", frame, static_cast<std::size_t>(length));
  // The write has a fixed limit of 1000 ms per wait for room.
  return port_.WriteAll(frame, static_cast<std::size_t>(length), 1000) ? 1 : 0;
}

int ReaderLibrary::StartDownload(int type, const std::string& port, int baudRate, const std::string& image,
                                 int* progress) {
  std::lock_guard<std::mutex> lock(apiMutex_);
  if (port_.IsOpen()) return 0;  // the reader must be disconnected first
  // The answer time-out is four times the probe time-out: 2000 ms with the default 500.
  return download_.Start(type, port, baudRate, image, progress, probeMs_ * 4) ? 1 : 0;
}

void ReaderLibrary::Deliver(int event, const unsigned char* data, int length) {
  std::lock_guard<std::mutex> lock(receiverMutex_);
  // The callback runs with receiverMutex_ held, so it must not call SetReceiver.
  if (receiver_) receiver_(context_, event, data, length);
}

void ReaderLibrary::DebugFrame(const char* direction, const unsigned char* data, std::size_t length) {
  if (!debug_) return;
  // Command, status and size only: frame data may carry card secrets.
  std::fprintf(stderr, "[TikloNfcLib] %s len=%zu cmd=%02X status=%02X\n", direction, length,
               length > 3 ? data[3] : 0, length > 4 ? data[4] : 0);
}

void ReaderLibrary::ReaderLoop() {
  FrameAssembler assembler;
  std::uint8_t buf[1024];
  auto deliverAll = [&](const std::vector<Frame>& frames) {
    for (const auto& f : frames) {
      DebugFrame("RX", f.data(), f.size());
      Deliver(TIKLO_NFC_EVENT_FRAME, f.data(), static_cast<int>(f.size()));
    }
  };
  for (;;) {
    // Polls the port and the wake pipe together, so Disconnect can break an endless wait.
    pollfd fds[2] = {{port_.Fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Waits without limit while nothing is buffered. With a partial frame pending it waits only
    // frameMs_, so a frame that stops short is still delivered.
    int timeout = assembler.HasPending() ? frameMs_.load() : -1;
    int r = ::poll(fds, 2, timeout);
    if (r < 0) {
      // A signal restarts the wait; any other poll error ends the loop as a lost link.
      if (errno == EINTR) continue;
      break;
    }
    // Checked before the port, so a stop request wins even when data is waiting. A stop returns
    // without the final flush or the link-lost event.
    if (fds[1].revents) return;  // Disconnect
    if (r == 0) {
      deliverAll(assembler.Flush());  // stopped short
      continue;
    }
    if (fds[0].revents & POLLIN) {
      // The port is non-blocking, so read returns what is there without waiting.
      ssize_t n = ::read(port_.Fd(), buf, sizeof buf);
      if (n > 0) {
        deliverAll(assembler.Push(buf, static_cast<std::size_t>(n)));
        continue;
      }
      // These retry; a read of 0 bytes or any other error falls through to the break.
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    } else if (!(fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // Port events other than input or hang-up are ignored.
      continue;
    }
    break;  // hung up or failed
  }
  // Pending bytes go out before the link-lost event, so the receiver gets every byte received.
  deliverAll(assembler.Flush());
  // Set before the event, so a Send made from the callback is already refused.
  lost_ = true;
  if (debug_) std::fprintf(stderr, "[TikloNfcLib] link lost\n");
  Deliver(TIKLO_NFC_EVENT_LINK_LOST, nullptr, 0);
}

}  // namespace tiklo::nfclib
