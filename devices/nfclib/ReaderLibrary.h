#pragma once
// State behind the C interface: the open port, its reader thread, the
// registered receiver, discovery and the firmware download.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FirmwareDownload.h"
#include "SerialPort.h"
#include "TikloNfcLib.h"

namespace tiklo::nfclib {

inline constexpr const char* kLibraryVersion = "TIKLONFC_1.0.0";  // 14 characters + NUL fit 15 bytes
inline constexpr int kDefaultProbeMs = 500;
inline constexpr int kDefaultFrameMs = 300;

class ReaderLibrary {
 public:
  static ReaderLibrary& Instance();
  ~ReaderLibrary();

  void SetDebug(bool on) { debug_ = on; }
  void SetPortCandidates(const std::string& list);
  void SetTimeouts(int probeMs, int frameMs);
  int QueryPorts(TikloNfcPortInfo** list, int mode, int baudRate, int* count);
  int Connect(const std::string& port, int baudRate);
  int Disconnect();
  int SetReceiver(TikloNfcReceiver receiver, void* context);
  int Send(const unsigned char* frame, int length);
  int StartDownload(int type, const std::string& port, int baudRate, const std::string& image, int* progress);

 private:
  ReaderLibrary();
  void ReaderLoop();
  void Deliver(int event, const unsigned char* data, int length);
  void DebugFrame(const char* direction, const unsigned char* data, std::size_t length);
  void StopReader();

  std::mutex apiMutex_;  // one API call at a time
  SerialPort port_;
  std::thread reader_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> lost_{false};
  std::atomic<bool> debug_{false};

  std::mutex receiverMutex_;  // held while the receiver runs
  TikloNfcReceiver receiver_ = nullptr;
  void* context_ = nullptr;

  std::string candidates_;
  std::atomic<int> probeMs_{kDefaultProbeMs};
  std::atomic<int> frameMs_{kDefaultFrameMs};
  std::vector<TikloNfcPortInfo> ports_;
  FirmwareDownload download_;
};

}  // namespace tiklo::nfclib
