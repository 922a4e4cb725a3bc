/*
 * Drives the reader through its loaded library: CheckLibrary loads it, Connect finds a port,
 * SendDongleCommand writes command frames, and the library's receive callback hands frames to the
 * main thread through the Poster. Every method that touches the library returns false while none
 * is loaded, so CheckLibrary must succeed first. The port that connects is stored in the
 * environment INI file and tried first next time. ReadIdentity stores the firmware version that
 * the reader family checks in other methods depend on, and the shared Delivery block is how a
 * frame in flight learns the link is gone.
 */
#include "agent/dongle/DongleLink.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleSettings.h"
#include "agent/dongle/FrameMask.h"
#include "common/IniFile.h"
#include "common/InstallLayout.h"
#include "common/SimpleLog.h"

namespace tiklo::dongle {

namespace {
constexpr const char* kTextNoLibrary = "대리점에 문의해 주세요. TikloNfcLib.dll 파일을 찾을 수 없습니다.";
constexpr const char* kTextNotConnected =
    "TIKLO 동글이 연결되어 있지 않습니다.\r\n동글에 꽂힌 USB선을 뽑고 다시 꽂아 주세요.";
constexpr const char* kTextSendFailed =
    "TIKLO 동글이 연결 되지 않았습니다. 티클로 창을 닫고, 동글연결 유무를 확인후 재시도 하세요. 문제가 지속되는 "
    "경우 대리점에 문의하세요";
// Size limit for reading the remembered port from the INI file.
constexpr std::size_t kComPortBytes = 100;
constexpr int kQueryMode = 1;  // only ports where a reader answered

// Identity fields of the FW_VERSION answer.
constexpr std::size_t kSerialOffset = 5, kSerialBytes = 10;
// The version text is bytes 15 to 22; the serial ahead of it is bytes 5 to 14.
constexpr std::size_t kVersionOffset = 15, kVersionBytes = 8;
// Two bytes, big-endian, at offsets 17 and 18 of the RF_VERSION answer.
constexpr std::size_t kRfOffset = 17;

// Reader text as stored text: up to the first NUL, control bytes replaced
// (the serial goes into an INI file line).
std::string TextOf(const Bytes& bytes) {
  std::string out;
  for (auto b : bytes) {
    if (b == 0) break;
    // Example: bytes 'V', '1', 0x0A, 0 give "V1?".
    out += (b < 0x20 || b == 0x7F) ? '?' : static_cast<char>(b);
  }
  return out;
}
}  // namespace

// Shared with the library's thread: the link may go away while a frame is
// on its way to the main thread.
struct CDongleLink::Delivery {
  // Guards link and poster, which the library thread reads and the main thread changes.
  std::mutex mutex;
  CDongleLink* link = nullptr;
  Poster poster;
};

CDongleLink::CDongleLink() : delivery_(std::make_shared<Delivery>()) {
  delivery_->link = this;
  // CheckLibrary loads the library through this stored provider.
  provider_ = [](const std::string& path, std::string* error) { return LoadNfcLibrary(path, error); };
}

CDongleLink::~CDongleLink() {
  if (library_) library_->SetRevHandle(nullptr, nullptr);  // waits for a running callback
  // Cleared after the callback is unhooked, so tasks already posted find no link and drop their
  // frame.
  std::lock_guard<std::mutex> lock(delivery_->mutex);
  delivery_->link = nullptr;
}

void CDongleLink::SetPoster(Poster poster) {
  std::lock_guard<std::mutex> lock(delivery_->mutex);
  delivery_->poster = std::move(poster);
}

void CDongleLink::Wait(int ms) const {
  if (ms <= 0) return;
  // waiter_, when set, replaces the real sleep.
  if (waiter_) waiter_(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string CDongleLink::EnvFile() const {
  if (!envFile_.empty()) return envFile_;
  return EnvFilePath(installFolder_.empty() ? InstallFolder() : installFolder_);
}

void CDongleLink::Report(const char* code, const char* text, bool show) {
  // Nothing is reported while no reporter is set.
  if (reporter_) reporter_(DongleError{"C", code, text, show});
}

bool CDongleLink::CheckLibrary() {
  std::string folder = installFolder_.empty() ? InstallFolder() : installFolder_;
  std::string path = JoinPath(folder, kReaderLibraryFileName);
  std::string why;
  // The file must exist on every call: a missing file reports the error even when a library is
  // loaded. An existing file with a loaded library skips a second load.
  if (FileExists(path)) {
    if (!library_) library_ = provider_(path, &why);
    if (library_) {
      TLOG(LOG_INFO, "==========(TikloNfcLib) File Exist!!! ===========");
      return true;
    }
    TLOG(LOG_ERROR, "[CheckLibrary] %s : %s", path.c_str(), why.c_str());
  }
  Report(kCodeNoLibrary, kTextNoLibrary, true);
  TLOG(LOG_ERROR, "==========(TikloNfcLib.dll) File Not Exist!!! ===========");
  return false;
}

void CDongleLink::EnableDebug() {
  if (library_) library_->SetDebugParams(63, 0, 1);
}

const std::string& CDongleLink::LibraryVersion() {
  if (library_ && libraryVersion_.empty()) {
    char buf[64] = {};
    // The last byte is forced to NUL whatever the library wrote. A failed call leaves the text
    // empty, so the next call asks again.
    if (library_->GetVersion(buf, sizeof buf)) {
      buf[sizeof buf - 1] = '\0';
      libraryVersion_ = buf;
      TLOG(LOG_INFO, "동글 Control LIB [%s]", libraryVersion_.c_str());
    }
  }
  return libraryVersion_;
}

bool CDongleLink::TryConnect(const std::string& port) {
  int r = library_->Connect(port.c_str(), baudRate_);
  // The library's results 1 and 2 both count as connected; callers check library_ first.
  return r == 1 || r == 2;
}

bool CDongleLink::Connect(bool showError) {
  if (!library_) return false;
  // An open link is kept without checking the port again.
  if (connected_) return true;
  const std::string env = EnvFile();
  std::string remembered = ini::GetString(env, kSection, kKeyComPort, "", kComPortBytes);
  if (!remembered.empty()) {
    TLOG(LOG_TRACE, "동글 연결 시도 [%s]", remembered.c_str());
    if (TryConnect(remembered)) {
      port_ = remembered;
      connected_ = true;
      LibraryVersion();
      return true;
    }
    TLOG(LOG_TRACE, "동글 연결 실패 (재시도처리) : [%s]", remembered.c_str());
  } else {
    TLOG(LOG_TRACE, "동글 설정을 찾을수 없음!! 포트찾아서 연결시도!!");
  }

  // Reached when no port is remembered or the remembered one failed. The library queries the
  // candidate ports from the INI file, or the default setting, and each port found is tried in
  // list order.
  std::string candidates = ini::GetString(env, kSection, kKeyPorts, DongleSettingDefault(kKeyPorts));
  library_->SetPortCandidates(candidates.c_str());
  TikloNfcPortInfo* list = nullptr;
  int count = 0;
  int r = library_->QuerySerialPorts(&list, kQueryMode, baudRate_, &count);
  if (r != 1 || count <= 0 || !list) {
    TLOG(LOG_ERROR, "TikloNfc_Query_SerialPorts 실패!! Count[%d]", count);
  } else {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      TikloNfcPortInfo info = list[i];  // copy: the library owns the list
      // The fixed-size text fields are forced to end in NUL before they are logged or copied.
      info.path[sizeof info.path - 1] = info.fwVersion[sizeof info.fwVersion - 1] = '\0';
      info.hwId[sizeof info.hwId - 1] = info.description[sizeof info.description - 1] = '\0';
      TLOG(LOG_TRACE, "[%d] %s : %s (HwID=%s, FwVer=%s)", i, info.path, info.description, info.hwId, info.fwVersion);
      names.emplace_back(info.path);
    }
    for (const auto& name : names) {
      TLOG(LOG_TRACE, "동글 연결 재시도 [%s]", name.c_str());
      if (TryConnect(name)) {
        port_ = name;
        // Only a port found by the query is written back; a remembered port that works is not
        // rewritten.
        ini::WriteString(env, kSection, kKeyComPort, name);
        connected_ = true;
        LibraryVersion();
        return true;
      }
    }
  }
  // showError is passed on as the report's show flag; connection state is cleared either way.
  Report(kCodeNotConnected, kTextNotConnected, showError);
  connected_ = false;
  port_.clear();
  return false;
}

bool CDongleLink::Disconnect() {
  if (!library_) return false;
  // connected_ is cleared and true returned even when the library's disconnect fails.
  if (connected_ && library_->Disconnect()) TLOG(LOG_INFO, "동글이 DisConnect Complete!!");
  connected_ = false;
  return true;
}

bool CDongleLink::SetReceiver(IDongleReceiver* receiver) {
  if (!library_) return false;
  receiver_ = receiver;
  // The raw Delivery pointer is the callback context; the destructor unhooks it before the link
  // goes away.
  return library_->SetRevHandle(&CDongleLink::OnLibraryEvent, delivery_.get()) != 0;
}

void CDongleLink::OnLibraryEvent(void* context, int event, const unsigned char* data, int length) {
  auto* delivery = static_cast<Delivery*>(context);
  Bytes frame;
  // The task runs later, so it carries its own copy of the bytes.
  if (data && length > 0) frame.assign(data, data + length);
  std::shared_ptr<Delivery> keep;
  Poster poster;
  {
    std::lock_guard<std::mutex> lock(delivery->mutex);
    if (!delivery->link) return;
    // A strong reference taken under the lock keeps the block alive until the task is made. The
    // task itself holds only a weak one, so a queued task does not keep the block alive.
    keep = delivery->link->delivery_;
    poster = delivery->poster;
  }
  std::weak_ptr<Delivery> weak = keep;
  auto task = [weak, event, frame = std::move(frame)] {
    auto d = weak.lock();
    if (!d) return;
    CDongleLink* link;
    {
      std::lock_guard<std::mutex> lock(d->mutex);
      link = d->link;
    }
    // The link is read again when the task runs, since it may have been destroyed after posting.
    if (link) link->Deliver(event, frame);
  };
  // Without a poster the frame is delivered on the library's thread.
  if (poster) poster(std::move(task));
  else task();
}

void CDongleLink::Deliver(int event, const Bytes& frame) {
  // A lost link clears connected_, so the next Connect searches again.
  if (event == TIKLO_NFC_EVENT_LINK_LOST) {
    TLOG(LOG_ERROR, "[CDongleLink] 동글 연결 끊김 [%s]", port_.c_str());
    connected_ = false;
    if (receiver_) receiver_->OnDongleLost();
    return;
  }
  if (receiver_) receiver_->OnDongleData(frame.data(), frame.size());
  else TLOG(LOG_DEBUG, "[CDongleLink] no receiver, frame [%zu] dropped", frame.size());
}

bool CDongleLink::SendDongleCommand(std::uint8_t command, const std::uint8_t* data, std::size_t size, bool showError,
                                    bool withSub, std::uint8_t sub) {
  if (!library_) return false;
  Bytes frame = BuildCommandFrame(command, data, size, withSub, sub);
  // Recorded before the write, so it names the last command tried even when the write fails.
  lastSent_ = command;
  bool ok = library_->SendCommand(frame.data(), static_cast<int>(frame.size())) != 0;
  std::string name = FrameCommandName(frame.data(), frame.size());
  if (!ok) {
    Report(kCodeSendFailed, kTextSendFailed, showError);
    TLOG(LOG_ERROR, "TikloNfc_SendComm 실패!! Cmd[%s]", name.c_str());
  }
  // The dump is built only when DEBUG is on, and is masked according to the frame's direction.
  if (Log().Enabled(LOG_DEBUG))
    Log().Print(LOG_DEBUG, "[%s] %s", name.c_str(), MaskedHexDump(frame, FrameDirection::ToReader).c_str());
  return ok;
}

int CDongleLink::CheckFrame(std::size_t length, const std::uint8_t* bytes) {
  Bytes copy;
  if (bytes && length) copy.assign(bytes, bytes + length);
  if (Log().Enabled(LOG_DEBUG))
    Log().Print(LOG_DEBUG, "[%s] %s", FrameCommandName(copy.data(), copy.size()).c_str(),
                MaskedHexDump(copy, FrameDirection::FromReader).c_str());
  LrcPair lrc;
  int result = CheckAnswerFrame(copy.data(), copy.size(), &lrc);
  // Stored even when the check fails, so lastFrame_ always holds the latest bytes received.
  lastFrame_ = ReaderFrame(std::move(copy));
  if (result == kFrameInvalid) {
    TLOG(LOG_DEBUG, "NFC 동글이 invalid data !!!");
    return result;
  }
  if (result == kFrameLrcError) {
    TLOG(LOG_DEBUG, "-----> LRC Check Fail !! .. checkLRC = %02X, revLRC = %02X", lrc.computed, lrc.received);
    return result;
  }
  // lastDetection_ and cardKindByte_ change only for frames that passed both checks; cardKindByte_
  // is 0 for a frame shorter than 16 bytes.
  if (lastFrame_.Command() == CARD_DETECTION) lastDetection_ = lastFrame_;
  if (IsBleReader(firmwareVersion_)) cardKindByte_ = lastFrame_.At(15).value_or(0);
  return kFrameValid;
}

bool CDongleLink::ReadIdentity(const ReaderFrame& answer) {
  auto serial = answer.Slice(kSerialOffset, kSerialOffset + kSerialBytes);
  auto version = answer.Slice(kVersionOffset, kVersionOffset + kVersionBytes);
  // Both fields must lie before ETX.
  if (!serial || !version || answer.Size() < kVersionOffset + kVersionBytes + 2) {
    TLOG(LOG_ERROR, "[ReadIdentity] answer too short [%zu]", answer.Size());
    return false;
  }
  // The serial is also written to the environment INI file each time an identity is read.
  serial_ = TextOf(*serial);
  firmwareVersion_ = TextOf(*version);
  ini::WriteString(EnvFile(), kSection, kKeySerial, serial_);
  TLOG(LOG_INFO, "Dongle SerialNo : [%s]", serial_.c_str());
  TLOG(LOG_INFO, "Dongle Ver : [%s]", firmwareVersion_.c_str());
  return true;
}

bool CDongleLink::ReadRfVersion(const ReaderFrame& answer) {
  // At least 21 bytes: the two value bytes, then ETX and LRC. Example: 01 2C gives "300".
  if (answer.Size() < kRfOffset + 2 + 2) {
    TLOG(LOG_ERROR, "[ReadRfVersion] answer too short [%zu]", answer.Size());
    return false;
  }
  unsigned value = (static_cast<unsigned>(*answer.At(kRfOffset)) << 8) | *answer.At(kRfOffset + 1);
  rfVersion_ = std::to_string(value);
  TLOG(LOG_INFO, "RF Ver : [%s]", rfVersion_.c_str());
  return true;
}

// The family checks fail until the next identity is read; rfVersion_ and the serial stored in the
// INI file are kept.
void CDongleLink::ForgetIdentity() {
  firmwareVersion_.clear();
  serial_.clear();
}

}  // namespace tiklo::dongle
