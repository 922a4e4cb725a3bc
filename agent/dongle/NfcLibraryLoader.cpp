/*
 * Loads the reader's control library with dlopen and binds its ten C functions by name into a
 * class that implements INfcLibrary by forwarding each call unchanged. LoadNfcLibrary opens the
 * file, then Bind looks up every function; a failure at either step returns nullptr with the
 * reason in error. Once Bind succeeds every pointer is non-null, so the forwarding methods need no
 * checks.
 */
#include <dlfcn.h>

#include "agent/dongle/NfcLibrary.h"

namespace tiklo::dongle {

namespace {
class LoadedNfcLibrary final : public INfcLibrary {
 public:
  explicit LoadedNfcLibrary(void* handle) : handle_(handle) {}
  ~LoadedNfcLibrary() override {
    // Clears the receive callback so the library stops calling into this object's context; skipped
    // when Bind stopped before SetRevHandle was found.
    if (setRevHandle_) setRevHandle_(nullptr, nullptr);
    // The library stays mapped: its reader thread may still be winding down
    // and a second load of the same file gives the same handle anyway.
  }

  bool Bind(std::string* error) {
    // The && chain stops at the first missing name, so error names only that one and the later
    // pointers stay null.
    return Get("TikloNfc_SetDebugParams", setDebug_, error) && Get("TikloNfc_GetVersion", getVersion_, error) &&
           Get("TikloNfc_SetPortCandidates", setCandidates_, error) &&
           Get("TikloNfc_SetTimeouts", setTimeouts_, error) &&
           Get("TikloNfc_Query_SerialPorts", query_, error) && Get("TikloNfc_Connect", connect_, error) &&
           Get("TikloNfc_Disconnect", disconnect_, error) && Get("TikloNfc_SetRevHandle", setRevHandle_, error) &&
           Get("TikloNfc_SendCommand", send_, error) && Get("TikloNfc_Start_Download", download_, error);
  }

  int SetDebugParams(int m, int l, int s) override { return setDebug_(m, l, s); }
  int GetVersion(char* b, int n) override { return getVersion_(b, n); }
  int SetPortCandidates(const char* list) override { return setCandidates_(list); }
  int SetTimeouts(int p, int f) override { return setTimeouts_(p, f); }
  int QuerySerialPorts(TikloNfcPortInfo** l, int m, int b, int* c) override { return query_(l, m, b, c); }
  int Connect(const char* p, int b) override { return connect_(p, b); }
  int Disconnect() override { return disconnect_(); }
  int SetRevHandle(TikloNfcReceiver r, void* c) override { return setRevHandle_(r, c); }
  int SendCommand(const unsigned char* f, int n) override { return send_(f, n); }
  int StartDownload(int t, const char* p, int b, const char* i, int* pr) override { return download_(t, p, b, i, pr); }

 private:
  template <typename F>
  bool Get(const char* name, F& fn, std::string* error) {
    // dlsym returns void*; the cast gives it the function type declared in the library's header.
    fn = reinterpret_cast<F>(::dlsym(handle_, name));
    if (!fn && error) *error = std::string("missing function ") + name;
    return fn != nullptr;
  }

  void* handle_;
  decltype(&TikloNfc_SetDebugParams) setDebug_ = nullptr;
  decltype(&TikloNfc_GetVersion) getVersion_ = nullptr;
  decltype(&TikloNfc_SetPortCandidates) setCandidates_ = nullptr;
  decltype(&TikloNfc_SetTimeouts) setTimeouts_ = nullptr;
  decltype(&TikloNfc_Query_SerialPorts) query_ = nullptr;
  decltype(&TikloNfc_Connect) connect_ = nullptr;
  decltype(&TikloNfc_Disconnect) disconnect_ = nullptr;
  decltype(&TikloNfc_SetRevHandle) setRevHandle_ = nullptr;
  decltype(&TikloNfc_SendCommand) send_ = nullptr;
  decltype(&TikloNfc_Start_Download) download_ = nullptr;
};
}  // namespace

std::unique_ptr<INfcLibrary> LoadNfcLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW resolves every symbol at load time so a broken file fails here; RTLD_LOCAL keeps its
  // symbols out of the global namespace.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) {
      const char* why = ::dlerror();
      *error = why ? why : "dlopen failed";
    }
    return nullptr;
  }
  auto lib = std::make_unique<LoadedNfcLibrary>(handle);
  // The destructor of the half-bound object still runs and resets the callback only if that
  // pointer was bound.
  if (!lib->Bind(error)) return nullptr;
  return lib;
}

}  // namespace tiklo::dongle
