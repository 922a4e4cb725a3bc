#pragma once
// CDongleLink: the agent's side of the reader. Checks that the reader's
// control library is there, connects (remembered port first, then
// discovery), builds and sends command frames, checks the frames the reader
// sends back and keeps their parts, and keeps the reader's identity.
// The command set built on it (reset, card mode, display, beep, BLE mode)
// lives in DongleCommandSet.cpp.
//
// Threads: every call is made on the main thread. Frames come from the
// library's own thread and are handed to the main thread by the poster (the
// Qt adapter installs a queued call); the receiver registered last gets them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "agent/dongle/DongleFrame.h"
#include "agent/dongle/NfcLibrary.h"

namespace tiklo::dongle {

// An error for the error-message routine (kind "C", four-character code).
struct DongleError {
  std::string kind;
  std::string code;
  std::string text;
  bool show = false;  // as a popup
};
using ErrorReporter = std::function<void(const DongleError&)>;

// Runs a function on the main thread (queued); the default runs it at once.
using Poster = std::function<void(std::function<void()>)>;
// Waits while the main loop keeps running; the default sleeps.
using Waiter = std::function<void(int ms)>;
using LibraryProvider = std::function<std::unique_ptr<INfcLibrary>(const std::string& path, std::string* error)>;

// The counterpart of the window that receives the reader's frames.
class IDongleReceiver {
 public:
  virtual ~IDongleReceiver() = default;
  // One frame as received (good or bad); valid during the call.
  virtual void OnDongleData(const std::uint8_t* frame, std::size_t length) = 0;
  // The reader's port hung up (unplugged).
  virtual void OnDongleLost() {}
};

// Texts of the link's error reports.
inline constexpr const char* kCodeNoLibrary = "0003";
inline constexpr const char* kCodeSendFailed = "1003";
inline constexpr const char* kCodeNotConnected = "1021";

class CDongleLink {
 public:
  CDongleLink();
  ~CDongleLink();
  CDongleLink(const CDongleLink&) = delete;
  CDongleLink& operator=(const CDongleLink&) = delete;

  // Wiring (defaults: the process's install folder and environment file,
  // dlopen, no reports, direct delivery, sleeping waits).
  void SetInstallFolder(const std::string& folder) { installFolder_ = folder; }
  void SetEnvFile(const std::string& path) { envFile_ = path; }
  void SetLibraryProvider(LibraryProvider provider) { provider_ = std::move(provider); }
  void SetErrorReporter(ErrorReporter reporter) { reporter_ = std::move(reporter); }
  void SetPoster(Poster poster);
  void SetWaiter(Waiter waiter) { waiter_ = std::move(waiter); }
  void Wait(int ms) const;
  void SetBaudRate(int baudRate) { baudRate_ = baudRate; }
  int BaudRate() const { return baudRate_; }

  // Library.
  bool CheckLibrary();
  bool LibraryPresent() const { return library_ != nullptr; }
  INfcLibrary* Library() const { return library_.get(); }
  void EnableDebug();
  const std::string& LibraryVersion();

  // Connection.
  bool Connect(bool showError);
  bool Disconnect();
  bool IsConnected() const { return connected_; }
  const std::string& PortName() const { return port_; }
  bool SetReceiver(IDongleReceiver* receiver);

  // Frames.
  bool SendDongleCommand(std::uint8_t command, const std::uint8_t* data, std::size_t size, bool showError = true,
                         bool withSub = false, std::uint8_t sub = 0);
  bool SendDongleCommand(std::uint8_t command, const Bytes& data, bool showError = true, bool withSub = false,
                         std::uint8_t sub = 0) {
    return SendDongleCommand(command, data.data(), data.size(), showError, withSub, sub);
  }
  std::uint8_t LastSentCommand() const { return lastSent_; }
  int CheckFrame(std::size_t length, const std::uint8_t* bytes);
  const ReaderFrame& LastFrame() const { return lastFrame_; }
  const ReaderFrame& LastDetectionFrame() const { return lastDetection_; }
  std::uint8_t ResponseCommand() const { return lastFrame_.Command(); }
  std::uint8_t StatusByte() const { return lastFrame_.Status(); }
  Bytes Payload() const { return lastFrame_.Payload(); }
  std::uint8_t CardKindByte() const { return cardKindByte_; }

  // Identity.
  bool ReadIdentity(const ReaderFrame& answer);
  bool ReadRfVersion(const ReaderFrame& answer);
  const std::string& FirmwareVersion() const { return firmwareVersion_; }
  const std::string& SerialNumber() const { return serial_; }
  const std::string& RfVersion() const { return rfVersion_; }
  void ForgetIdentity();

  // Command set (DongleCommandSet.cpp).
  bool ResetReader();
  bool RequestFirmwareVersion();
  bool CardMode_Start();
  bool CardMode_Stop();
  bool BleConfirmMode();
  bool BleMode_Stop();
  bool ShowSignImage(const std::string& line1, const std::string& line2);
  bool ShowSignImage(const std::string& line1, const std::string& line2, const std::string& line3,
                     const std::string& line4);
  bool DisplayShowsText() const { return displayShowsText_; }
  bool BeepLed(bool success);
  bool RequestRfVersion();
  bool StartDownload(int type, const std::string& port, int baudRate, const std::string& image, int* progress);

 private:
  struct Delivery;
  static void OnLibraryEvent(void* context, int event, const unsigned char* data, int length);
  void Deliver(int event, const Bytes& frame);
  void Report(const char* code, const char* text, bool show);
  bool TryConnect(const std::string& port);
  std::string EnvFile() const;

  std::string installFolder_;
  std::string envFile_;
  LibraryProvider provider_;
  ErrorReporter reporter_;
  Waiter waiter_;
  std::shared_ptr<Delivery> delivery_;
  std::unique_ptr<INfcLibrary> library_;
  IDongleReceiver* receiver_ = nullptr;

  int baudRate_ = 115200;
  bool connected_ = false;
  std::string port_;
  std::string libraryVersion_;
  std::string firmwareVersion_;
  std::string serial_;
  std::string rfVersion_;

  ReaderFrame lastFrame_;
  ReaderFrame lastDetection_;
  std::uint8_t cardKindByte_ = 0;
  std::uint8_t lastSent_ = 0;
  bool displayShowsText_ = false;
};

}  // namespace tiklo::dongle
