#pragma once
// The reader's control library as the agent sees it: the C functions of
// TikloNfcLib behind an interface, so that tests can put a fake in its place.
#include <memory>
#include <string>

#include "TikloNfcLib.h"

namespace tiklo::dongle {

class INfcLibrary {
 public:
  virtual ~INfcLibrary() = default;
  virtual int SetDebugParams(int mask, int level, int toStderr) = 0;
  virtual int GetVersion(char* buffer, int size) = 0;
  virtual int SetPortCandidates(const char* list) = 0;
  virtual int SetTimeouts(int probeMs, int frameMs) = 0;
  virtual int QuerySerialPorts(TikloNfcPortInfo** list, int mode, int baudRate, int* count) = 0;
  virtual int Connect(const char* port, int baudRate) = 0;
  virtual int Disconnect() = 0;
  virtual int SetRevHandle(TikloNfcReceiver receiver, void* context) = 0;
  virtual int SendCommand(const unsigned char* frame, int length) = 0;
  virtual int StartDownload(int type, const char* port, int baudRate, const char* image, int* progress) = 0;
};

// Loads the shared library file with dlopen; nullptr (and the reason in
// `error`) when the file cannot be loaded or lacks a function.
std::unique_ptr<INfcLibrary> LoadNfcLibrary(const std::string& path, std::string* error = nullptr);

}  // namespace tiklo::dongle
