#pragma once
// An in-process stand-in for the reader's control library, for fast tests of
// the decision code: records what the agent sends, answers as scripted and
// injects frames as if the reader had sent them (delivered at once).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "agent/dongle/DongleFrame.h"
#include "agent/dongle/NfcLibrary.h"

namespace tiklo::dongle::testing {

// Answer frame: STX, length, command, status, payload, ETX, LRC.
Bytes AnswerFrame(std::uint8_t command, std::uint8_t status, const Bytes& payload = {});
// FW_VERSION answer with the serial (10 bytes) and version (8 bytes) fields.
Bytes VersionAnswer(const std::string& serial, const std::string& version);
// CARD_DETECTION with the classification bytes (payload 14, 15, 16) and
// optional card data behind them.
Bytes DetectionFrame(std::uint8_t flags, std::uint8_t type = 0, std::uint8_t sub = 0, const Bytes& cardData = {},
                     std::uint8_t status = 0);
// APDU_COMMAND answer: ten reserved bytes, the card-kind byte, data, status word.
Bytes ApduAnswer(const Bytes& data, std::uint16_t statusWord = 0x9000, std::uint8_t command = 0xD5,
                 std::uint8_t kindByte = 0);

class FakeNfcLibrary : public INfcLibrary {
 public:
  // Scripted results.
  std::map<std::string, int> connectResults;  // port -> result (missing: 0)
  std::vector<TikloNfcPortInfo> ports;         // discovery answer
  int queryResult = 1;
  int sendResult = 1;
  int revHandleResult = 1;
  std::string version = "FAKENFC_1.0";
  // Called for every frame written; may Inject answers.
  std::function<void(const Bytes&)> onSend;

  // What the agent did.
  std::vector<Bytes> sent;
  std::vector<std::string> connectAttempts;
  std::vector<int> debugCalls;
  std::string candidates;
  int disconnects = 0;
  std::vector<std::string> downloads;

  void AddPort(const std::string& path, const std::string& fwVersion = "");
  void Inject(const Bytes& frame);
  void InjectLost();
  std::vector<std::uint8_t> SentCommands() const;  // command byte of each sent frame

  int SetDebugParams(int mask, int, int) override {
    debugCalls.push_back(mask);
    return 1;
  }
  int GetVersion(char* buffer, int size) override;
  int SetPortCandidates(const char* list) override {
    candidates = list ? list : "";
    return 1;
  }
  int SetTimeouts(int, int) override { return 1; }
  int QuerySerialPorts(TikloNfcPortInfo** list, int mode, int baudRate, int* count) override;
  int Connect(const char* port, int baudRate) override;
  int Disconnect() override {
    ++disconnects;
    return 1;
  }
  int SetRevHandle(TikloNfcReceiver receiver, void* context) override {
    receiver_ = receiver;
    context_ = context;
    return revHandleResult;
  }
  int SendCommand(const unsigned char* frame, int length) override;
  int StartDownload(int type, const char* port, int, const char* image, int* progress) override;

 private:
  TikloNfcReceiver receiver_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace tiklo::dongle::testing
