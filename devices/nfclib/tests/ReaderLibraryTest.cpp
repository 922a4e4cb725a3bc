// The C interface over a pseudo-terminal with a small reader stand-in on the
// other end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FrameAssembler.h"
#include "TikloNfcLib.h"

namespace {
using Frame = std::vector<unsigned char>;

// Builds a well-formed frame: the length counts cmd, status, payload and 0x03, and the LRC is the
// XOR of every byte after 0x02. For an 18-byte payload that gives length 21 and a 25-byte frame.
Frame Answer(unsigned char cmd, unsigned char status, const Frame& payload) {
  std::size_t length = payload.size() + 3;
  Frame f{0x02, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length), cmd, status};
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(0x03);
  unsigned char lrc = 0;
  for (std::size_t i = 1; i < f.size(); ++i) lrc ^= f[i];
  f.push_back(lrc);
  return f;
}

// Polls every 5 ms; false once ms have passed without done() turning true.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The reader's end of a pseudo-terminal.
class FakeReader {
 public:
  // Raw mode keeps the pseudo-terminal from rewriting or buffering bytes by line, so frames cross
  // it unchanged.
  explicit FakeReader(bool answers = true) : answers_(answers) {
    termios tio{};
    ::cfmakeraw(&tio);
    char name[128];
    if (::openpty(&master_, &slave_, name, &tio, nullptr) != 0) throw std::runtime_error("openpty");
    path_ = name;
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeReader() { Close(); }
  // Stops and joins the thread before closing the descriptors, so Run never polls a closed one.
  // Closing the master end is what the library sees as a hang-up.
  void Close() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
  }
  const std::string& Path() const { return path_; }
  // The write result is deliberately ignored.
  void SendRaw(const Frame& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
  std::vector<Frame> Received() {
    std::lock_guard<std::mutex> l(m_);
    return received_;
  }
  // When false, frames with command byte 0xD2 are recorded but get no answer, so a download
  // waiting on them fails.
  std::atomic<bool> ackDownload{true};

 private:
  void Run() {
    tiklo::nfclib::FrameAssembler a;
    unsigned char buf[2048];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The 20 ms poll limit lets the loop notice stop_ soon after Close.
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      for (auto& f : a.Push(buf, static_cast<std::size_t>(n))) {
        {
          std::lock_guard<std::mutex> l(m_);
          received_.push_back(f);
        }
        // Frames shorter than 4 bytes have no command byte at index 3. A silent reader only
        // records what it gets.
        if (!answers_ || f.size() < 4) continue;
        if (f[3] == 0xD1) {
          Frame payload;
          // The test below expects only the trailing V2.1P001 of this payload to show up as
          // fwVersion.
          for (char c : std::string("0123456789V2.1P001")) payload.push_back(static_cast<unsigned char>(c));
          SendRaw(Answer(0xD1, 0, payload));
        } else if (f[3] == 0xD2 && ackDownload) {
          SendRaw(Answer(0xD2, 0, {}));
        }
      }
    }
  }
  bool answers_;
  int master_ = -1, slave_ = -1;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<Frame> received_;
};

struct Sink {
  std::mutex m;
  std::vector<Frame> frames;
  int lost = 0;
  // Runs on the library's reader thread, hence the lock; Count and Lost take the same lock from
  // the test thread.
  static void Receive(void* ctx, int event, const unsigned char* data, int length) {
    auto* s = static_cast<Sink*>(ctx);
    std::lock_guard<std::mutex> l(s->m);
    if (event == TIKLO_NFC_EVENT_LINK_LOST) ++s->lost;
    else s->frames.emplace_back(data, data + length);
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> l(m);
    return frames.size();
  }
  int Lost() {
    std::lock_guard<std::mutex> l(m);
    return lost;
  }
};

class ReaderLibraryTest : public ::testing::Test {
 protected:
  // A 300 ms probe limit keeps the connect and discovery attempts against silent ports short. The
  // 100 ms frame limit sets how soon a truncated frame is passed on.
  void SetUp() override { TikloNfc_SetTimeouts(300, 100); }
  // Library state is global and outlives each test, so the receiver is dropped before the port is
  // closed.
  void TearDown() override {
    TikloNfc_SetRevHandle(nullptr, nullptr);
    TikloNfc_Disconnect();
  }
};
}  // namespace

TEST_F(ReaderLibraryTest, VersionNeedsAFifteenByteBuffer) {
  char small[14], big[32];
  EXPECT_EQ(TikloNfc_GetVersion(small, sizeof small), 0);
  EXPECT_EQ(TikloNfc_GetVersion(nullptr, 32), 0);
  ASSERT_EQ(TikloNfc_GetVersion(big, sizeof big), 1);
  EXPECT_GT(std::strlen(big), 0u);
  EXPECT_LT(std::strlen(big), 15u);
}

TEST_F(ReaderLibraryTest, ConnectResults) {
  FakeReader reader;
  FakeReader silent(false);
  // An unknown baud rate is refused with -1 even though the port itself would open.
  EXPECT_EQ(TikloNfc_Connect(reader.Path().c_str(), 12345), -1);
  EXPECT_EQ(TikloNfc_Connect("/nonexistent/tty", 115200), 0);
  // The silent port opens but never answers the probe, so this waits out the probe limit and
  // returns 0. The write after it fails because nothing is connected.
  EXPECT_EQ(TikloNfc_Connect(silent.Path().c_str(), 115200), 0);
  EXPECT_EQ(TikloNfc_SendCommand(reinterpret_cast<const unsigned char*>("\x02"), 1), 0);
  EXPECT_EQ(TikloNfc_Connect(reader.Path().c_str(), 115200), 1);
  EXPECT_EQ(TikloNfc_Connect(reader.Path().c_str(), 115200), 2);
  EXPECT_EQ(TikloNfc_Disconnect(), 1);
  EXPECT_EQ(TikloNfc_Disconnect(), 0);
}

TEST_F(ReaderLibraryTest, WritesFramesAndDeliversEveryIncomingFrameBadOnesIncluded) {
  FakeReader reader;
  Sink sink;
  TikloNfc_SetRevHandle(&Sink::Receive, &sink);
  ASSERT_EQ(TikloNfc_Connect(reader.Path().c_str(), 115200), 1);
  const Frame ble{0x02, 0x00, 0x03, 0xEE, 0x04, 0x03, 0xEA};
  ASSERT_EQ(TikloNfc_SendCommand(ble.data(), static_cast<int>(ble.size())), 1);
  // At least two frames are needed because the connect probe is the first frame the reader gets.
  ASSERT_TRUE(WaitFor([&] { return reader.Received().size() >= 2; }));
  EXPECT_EQ(reader.Received().back(), ble);  // after the connect probe

  Frame good = Answer(0xD3, 0, {});
  Frame badLrc = good;
  badLrc.back() ^= 0x5A;
  // Declares 0x20 bytes but carries 6, so it reaches the receiver only after the frame time-out.
  Frame truncated{0x02, 0x00, 0x20, 0xD9, 0x00, 0x01};
  reader.SendRaw(good);
  reader.SendRaw(badLrc);
  reader.SendRaw(truncated);
  ASSERT_TRUE(WaitFor([&] { return sink.Count() >= 3; }));
  std::lock_guard<std::mutex> l(sink.m);
  EXPECT_EQ(sink.frames[0], good);
  EXPECT_EQ(sink.frames[1], badLrc);
  EXPECT_EQ(sink.frames[2], truncated);
}

TEST_F(ReaderLibraryTest, HangUpIsReportedAndLaterWritesFail) {
  auto reader = std::make_unique<FakeReader>();
  Sink sink;
  TikloNfc_SetRevHandle(&Sink::Receive, &sink);
  ASSERT_EQ(TikloNfc_Connect(reader->Path().c_str(), 115200), 1);
  // Closing the fake hangs up the port under the connected library, which must report LINK_LOST
  // exactly once.
  reader->Close();
  ASSERT_TRUE(WaitFor([&] { return sink.Lost() == 1; }));
  const Frame reset{0x02, 0x00, 0x02, 0xD0, 0x03, 0xD1};
  EXPECT_EQ(TikloNfc_SendCommand(reset.data(), static_cast<int>(reset.size())), 0);
}

TEST_F(ReaderLibraryTest, DiscoveryListsOnlyPortsWhereAReaderAnswers) {
  FakeReader silent(false);
  FakeReader reader;
  // The pattern for a missing directory expands to nothing, so at most two candidates remain.
  std::string list = silent.Path() + ";" + reader.Path() + ";/nonexistent/tty*";
  TikloNfc_SetPortCandidates(list.c_str());
  TikloNfcPortInfo* ports = nullptr;
  // Starting at -1 shows that a failed query still writes 0 to count.
  int count = -1;
  ASSERT_EQ(TikloNfc_Query_SerialPorts(&ports, 1, 115200, &count), 1);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(ports[0].path, reader.Path().c_str());
  EXPECT_STREQ(ports[0].fwVersion, "V2.1P001");
  ASSERT_EQ(TikloNfc_Query_SerialPorts(&ports, 0, 115200, &count), 1);
  EXPECT_EQ(count, 2);
  TikloNfc_SetPortCandidates("/nonexistent/tty*");
  EXPECT_EQ(TikloNfc_Query_SerialPorts(&ports, 1, 115200, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(ReaderLibraryTest, DownloadRunsToHundredOrFailsWithMinusOne) {
  FakeReader reader;
  auto image = std::filesystem::temp_directory_path() / ("nfc_image_" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(image, std::ios::binary);
    // 2500 bytes fill three 1024-byte blocks (ceil(2500 / 1024) = 3), which gives the five 0xD2
    // frames counted below with start and end.
    for (int i = 0; i < 2500; ++i) out.put(static_cast<char>(i));
  }
  int progress = 7;
  ASSERT_EQ(TikloNfc_Connect(reader.Path().c_str(), 115200), 1);
  EXPECT_EQ(TikloNfc_Start_Download(3, reader.Path().c_str(), 115200, image.c_str(), &progress), 0)
      << "refused while connected";
  TikloNfc_Disconnect();
  // Type 4 is none of the download types in the header, so it is refused like a missing image or a
  // null progress pointer.
  EXPECT_EQ(TikloNfc_Start_Download(4, reader.Path().c_str(), 115200, image.c_str(), &progress), 0);
  EXPECT_EQ(TikloNfc_Start_Download(3, reader.Path().c_str(), 115200, "/nonexistent.bin", &progress), 0);
  EXPECT_EQ(TikloNfc_Start_Download(3, reader.Path().c_str(), 115200, image.c_str(), nullptr), 0);

  ASSERT_EQ(TikloNfc_Start_Download(3, reader.Path().c_str(), 115200, image.c_str(), &progress), 1);
  // The download thread writes progress, so it is read with an acquire load.
  ASSERT_TRUE(WaitFor([&] { return __atomic_load_n(&progress, __ATOMIC_ACQUIRE) == 100; }));
  // start + 3 blocks + end
  std::size_t upgrades = 0;
  // A bool adds 1 for each frame with command byte 0xD2.
  for (const auto& f : reader.Received()) upgrades += f.size() > 3 && f[3] == 0xD2;
  EXPECT_EQ(upgrades, 5u);

  // With acknowledgements off, the RF download can only end in -1.
  reader.ackDownload = false;
  ASSERT_EQ(TikloNfc_Start_Download(5, reader.Path().c_str(), 115200, image.c_str(), &progress), 1);
  ASSERT_TRUE(WaitFor([&] { return __atomic_load_n(&progress, __ATOMIC_ACQUIRE) == -1; }));
  std::filesystem::remove(image);
}
