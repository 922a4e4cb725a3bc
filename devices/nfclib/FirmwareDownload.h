#pragma once
// Flashing an image into the reader: on its own thread, over its own opening
// of the port, in blocks that the reader acknowledges one by one.
//
// Frames (command FW_UPGRADE 0xD2 with a sub-command):
//   0x01 start: download type (1 byte), image size (4 bytes, big-endian)
//   0x02 block: block number (2 bytes, big-endian), up to 1024 image bytes
//   0x03 end:   exclusive-or of all image bytes (1 byte)
// The reader answers each with command 0xD2 and status 0; anything else, or
// no answer within the time limit, fails the download.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tiklo::nfclib {

inline constexpr std::uint8_t kCmdFwUpgrade = 0xD2;
inline constexpr std::size_t kDownloadBlockBytes = 1024;

// Builds one download frame (exposed for tests and the simulator's checks).
std::vector<std::uint8_t> BuildDownloadFrame(std::uint8_t sub, const std::vector<std::uint8_t>& data);

class FirmwareDownload {
 public:
  ~FirmwareDownload();
  // True when the download thread was started.
  bool Start(int type, const std::string& port, int baudRate, const std::string& image, int* progress,
             int answerTimeoutMs);
  bool Running() const { return running_; }
  void Join();

 private:
  void Run(int type, std::string port, int baudRate, std::vector<std::uint8_t> image, int* progress,
           int answerTimeoutMs);
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace tiklo::nfclib
