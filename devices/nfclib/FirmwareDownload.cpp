/*
 * Runs a firmware download on a worker thread. Start checks the arguments and reads the whole
 * image file into memory. Run then opens its own SerialPort and sends a start frame with type and
 * size, the image in numbered blocks, and an end frame with the exclusive-or of all image bytes,
 * waiting for an acknowledgement after each frame. Progress reaches the caller's integer through
 * release stores: 0 at the start, up to 99 across the blocks, then 100 on success or -1 on the
 * first failure. running_ is set before the thread starts and cleared as Run's last step, so Start
 * refuses a second download in between.
 */
#include "FirmwareDownload.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "FrameAssembler.h"
#include "SerialPort.h"

namespace tiklo::nfclib {

namespace {
// Release store, so a caller reading the integer from another thread with an acquire load sees a
// whole value.
void SetProgress(int* progress, int value) { __atomic_store_n(progress, value, __ATOMIC_RELEASE); }

// Waits for the reader's acknowledgement of one download frame.
bool AwaitAck(SerialPort& port, int timeoutMs) {
  // A fresh assembler for each wait, so bytes left over from an earlier acknowledgement are not
  // carried into this one.
  FrameAssembler assembler;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::uint8_t buf[256];
  for (;;) {
    // The remaining time is worked out again each round, so many short reads cannot stretch the
    // total wait past timeoutMs.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    long n = port.ReadSome(buf, sizeof buf, static_cast<int>(left));
    // ReadSome gives 0 on time-out and -1 on hang-up; only -1 ends the wait early, and 0 loops
    // back to the deadline check.
    if (n < 0) return false;
    for (const auto& f : assembler.Push(buf, static_cast<std::size_t>(n))) {
      // The first frame of 6 bytes or more carrying the download command decides: status byte 0
      // acknowledges, any other status fails. Shorter frames and frames with other commands are
      // skipped.
      if (f.size() >= 6 && f[3] == kCmdFwUpgrade) return f[4] == 0;
    }
  }
}
}  // namespace

std::vector<std::uint8_t> BuildDownloadFrame(std::uint8_t sub, const std::vector<std::uint8_t>& data) {
  // The length counts command, sub-command, data and ETX. For 5 data bytes the length is 8 and the
  // frame is 12 bytes: STX, two length bytes, the 8 counted bytes and the LRC.
  std::size_t length = data.size() + 3;
  std::vector<std::uint8_t> f;
  f.reserve(length + 4);
  f.push_back(kStx);
  // Big-endian: a full block of 1024 image bytes plus its 2-byte number gives length 1029, sent as
  // 0x04 0x05.
  f.push_back(static_cast<std::uint8_t>(length >> 8));
  f.push_back(static_cast<std::uint8_t>(length & 0xFF));
  f.push_back(kCmdFwUpgrade);
  f.push_back(sub);
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(kEtx);
  std::uint8_t lrc = 0;
  // The LRC is the exclusive-or of every byte after STX, up to and including ETX.
  for (std::size_t i = 1; i < f.size(); ++i) lrc ^= f[i];
  f.push_back(lrc);
  return f;
}

// Joining here keeps Run from outliving the object whose running_ it writes.
FirmwareDownload::~FirmwareDownload() { Join(); }

void FirmwareDownload::Join() {
  if (thread_.joinable()) thread_.join();
}

bool FirmwareDownload::Start(int type, const std::string& port, int baudRate, const std::string& image, int* progress,
                             int answerTimeoutMs) {
  // While running_ is set, a second download is refused.
  if (!progress || port.empty() || image.empty() || running_) return false;
  if (type != 0 && type != 3 && type != 5) return false;
  // An unsupported baud rate fails here, before any thread exists, instead of showing up later as
  // progress -1.
  if (SpeedFor(baudRate) == 0) return false;
  std::ifstream in(image, std::ios::binary);
  if (!in) return false;
  // The whole image is read before the thread starts; an unreadable or empty file makes Start
  // return false.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  // Joins the previous, finished thread; assigning to a std::thread that is still joinable would
  // call std::terminate.
  Join();
  SetProgress(progress, 0);
  running_ = true;
  // The port name is copied and the image moved into the thread, so the caller's strings need not
  // outlive the call. The progress pointer must stay valid until the download ends.
  thread_ = std::thread(&FirmwareDownload::Run, this, type, port, baudRate, std::move(bytes), progress, answerTimeoutMs);
  return true;
}

void FirmwareDownload::Run(int type, std::string portName, int baudRate, std::vector<std::uint8_t> image, int* progress,
                           int answerTimeoutMs) {
  // The thread's own opening of the port; it is closed when Run returns.
  SerialPort port;
  auto send = [&](std::uint8_t sub, const std::vector<std::uint8_t>& data) {
    auto frame = BuildDownloadFrame(sub, data);
    return port.WriteAll(frame.data(), frame.size(), answerTimeoutMs) && AwaitAck(port, answerTimeoutMs);
  };
  // If the open fails, ok stays false, so the blocks and the end frame are skipped and progress
  // ends at -1.
  bool ok = port.Open(portName, baudRate);
  if (ok) {
    std::uint32_t size = static_cast<std::uint32_t>(image.size());
    ok = send(0x01, {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(size >> 24),
                     static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                     static_cast<std::uint8_t>(size)});
  }
  // Rounded up: a 2500-byte image gives 3 blocks, the last one holding 452 bytes.
  std::size_t blocks = (image.size() + kDownloadBlockBytes - 1) / kDownloadBlockBytes;
  for (std::size_t b = 0; ok && b < blocks; ++b) {
    std::size_t from = b * kDownloadBlockBytes;
    std::size_t to = std::min(image.size(), from + kDownloadBlockBytes);
    // Each block starts with its number in two bytes, big-endian.
    std::vector<std::uint8_t> data{static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b & 0xFF)};
    data.insert(data.end(), image.begin() + static_cast<std::ptrdiff_t>(from),
                image.begin() + static_cast<std::ptrdiff_t>(to));
    ok = send(0x02, data);
    // 100 is kept for the end frame's acknowledgement.
    if (ok) SetProgress(progress, static_cast<int>((b + 1) * 99 / blocks));
  }
  if (ok) {
    std::uint8_t sum = 0;
    // The end frame's check byte is the exclusive-or of every image byte.
    for (auto c : image) sum ^= c;
    ok = send(0x03, {sum});
  }
  SetProgress(progress, ok ? 100 : -1);
  // Cleared only after the final progress value is stored, so a caller that sees Running() false
  // can read the final result.
  running_ = false;
}

}  // namespace tiklo::nfclib
