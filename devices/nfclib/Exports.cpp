// The exported C functions: argument checks, then the library object.
#include <cstdio>
#include <string>

#include "ReaderLibrary.h"
#include "TikloNfcLib.h"

using tiklo::nfclib::ReaderLibrary;

extern "C" {

// Only whether mask is nonzero is kept; level and toStderr are ignored, and the call always
// returns 1.
int TikloNfc_SetDebugParams(int mask, int /*level*/, int /*toStderr*/) {
  ReaderLibrary::Instance().SetDebug(mask != 0);
  return 1;
}

int TikloNfc_GetVersion(char* buffer, int size) {
  // Needs at least 15 bytes, room for the version text and its NUL; a null or smaller buffer
  // returns 0 with nothing written.
  if (!buffer || size < 15) return 0;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", tiklo::nfclib::kLibraryVersion);
  return 1;
}

int TikloNfc_SetPortCandidates(const char* list) {
  // A null list becomes an empty string, which expands to no candidates, so discovery then finds
  // nothing.
  ReaderLibrary::Instance().SetPortCandidates(list ? list : "");
  return 1;
}

int TikloNfc_SetTimeouts(int probeMs, int frameMs) {
  ReaderLibrary::Instance().SetTimeouts(probeMs, frameMs);
  return 1;
}

int TikloNfc_Query_SerialPorts(TikloNfcPortInfo** list, int mode, int baudRate, int* count) {
  return ReaderLibrary::Instance().QueryPorts(list, mode, baudRate, count);
}

int TikloNfc_Connect(const char* portName, int baudRate) {
  // A null port name gives -1, the code Connect also uses for bad arguments.
  if (!portName) return -1;
  return ReaderLibrary::Instance().Connect(portName, baudRate);
}

int TikloNfc_Disconnect(void) { return ReaderLibrary::Instance().Disconnect(); }

int TikloNfc_SetRevHandle(TikloNfcReceiver receiver, void* context) {
  return ReaderLibrary::Instance().SetReceiver(receiver, context);
}

int TikloNfc_SendCommand(const unsigned char* frame, int length) {
  return ReaderLibrary::Instance().Send(frame, length);
}

int TikloNfc_Start_Download(int downloadType, const char* portName, int baudRate, const char* imagePath,
                            int* progress) {
  // A missing port or image path returns 0, the failure value StartDownload also uses.
  if (!portName || !imagePath) return 0;
  return ReaderLibrary::Instance().StartDownload(downloadType, portName, baudRate, imagePath, progress);
}

}  // extern "C"
