/*
 * Holds this process's network-cancel handler. NetworkCancel returns the installed handler or,
 * when none is set, a static CNoNetworkCancel that reports no file and fails to send.
 */
#include "agent/gateway/NetworkCancel.h"

namespace tiklo::gateway {

namespace {
INetworkCancel* g_cancel = nullptr;
}

void SetNetworkCancel(INetworkCancel* cancel) { g_cancel = cancel; }

INetworkCancel& NetworkCancel() {
  static CNoNetworkCancel none;
  return g_cancel ? *g_cancel : none;
}

}  // namespace tiklo::gateway
