#pragma once
// The network cancel as the replies need it: the cancel file written before an
// approval, and sending its stored request at once. The approval module
// provides the real one; until then nothing is pending and nothing is sent.
#include <string>

namespace tiklo::gateway {

class INetworkCancel {
 public:
  virtual ~INetworkCancel() = default;
  // The cancel file of the last approval exists.
  virtual bool FileExists() = 0;
  virtual bool DeleteFile() = 0;
  // Sends the stored cancel request now; true when the server answered.
  virtual bool SendNow() = 0;
  // The server's answer text to the last SendNow (empty when there was none).
  virtual std::string StoredAnswer() { return {}; }
};

// No cancel file, nothing to send (sending fails).
class CNoNetworkCancel : public INetworkCancel {
 public:
  bool FileExists() override { return false; }
  bool DeleteFile() override { return false; }
  bool SendNow() override { return false; }
  std::string StoredAnswer() override { return {}; }
};

// The network cancel of this process; nullptr restores the default.
void SetNetworkCancel(INetworkCancel* cancel);
INetworkCancel& NetworkCancel();

}  // namespace tiklo::gateway
