/*
 * Keeps process-wide state under one mutex: the popup callback installed by the UI, and the server
 * settings with ENV_MODE that each new CServerSender copies in its constructor. A sender resolves
 * the endpoint, logs the request, sends the body built by its CServerMessage and passes the answer
 * to that message's Parse. Settings changed later reach only senders created afterwards or updated
 * through SetConfig.
 */
#include "agent/server/ServerSender.h"

#include <mutex>

#include "agent/server/SecretMask.h"
#include "common/InstallLayout.h"
#include "common/SimpleLog.h"

namespace tiklo::server {

namespace {
std::mutex g_mutex;
PopupExchange g_popup;
bool g_configSet = false;
https::ServerSettings g_settings;
std::string g_envMode = "R";
}  // namespace

void SetPopupExchange(PopupExchange exchange) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_popup = std::move(exchange);
}

bool HasPopupExchange() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<bool>(g_popup);
}

void SetServerConfig(const https::ServerSettings& settings, const std::string& envMode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings = settings;
  g_envMode = envMode;
  g_configSet = true;
}

https::ServerSettings CurrentServerSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Until SetServerConfig has been called, the defaults for the install folder are returned, while
  // the environment mode keeps its initial "R".
  return g_configSet ? g_settings : https::DefaultServerSettings(InstallFolder());
}

std::string CurrentEnvMode() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_envMode;
}

CServerSender::CServerSender(Stage stage, CServerMessage& message) : stage_(stage), message_(message) {
  SetConfig(CurrentServerSettings(), CurrentEnvMode());
}

void CServerSender::SetConfig(const https::ServerSettings& settings, const std::string& envMode) {
  settings_ = settings;
  envMode_ = envMode;
  // The message has to receive the mode and mask here, because its answer log depends on them.
  message_.SetLogMode(envMode, settings.recvLogMask);
  TlsOptions tls;
  tls.caFile = settings.caFile;
  tls.connectTimeoutMs = settings.connectTimeoutMs;
  client_.SetTlsOptions(tls);
}

std::string CServerSender::UrlFor(int type) const {
  const ExchangeTypeRow* row = FindExchangeType(type);
  // The URL is empty for a type with no table row, for a type the stage does not serve, and for a
  // row whose path is an empty string.
  if (!row || !StageServes(stage_, type) || !*row->path) return {};
  return https::PaymentServerBase(settings_, envMode_) + row->path;
}

int CServerSender::Send(int type, bool withPopup) {
  std::string url = UrlFor(type);
  message_.SetType(type);
  // Building empties the message builder even when the send later fails or the URL is empty.
  std::string body = message_.BuildRequest();

  const ExchangeTypeRow* row = StageServes(stage_, type) ? FindExchangeType(type) : nullptr;
  if (!row) row = &kUnknownExchange;
  const char* open = (stage_ == Stage::Registration && row->openLineRegister) ? row->openLineRegister : row->openLine;
  TLOG(LOG_INFO, "%s", open);
  if (Log().Enabled(LOG_DEBUG)) {
    std::string logged = MaskSecrets(body);
    // The dongle status line format takes the URL as well as the body; every other row's format
    // takes the body alone.
    if (type == kDongleStatus && row != &kUnknownExchange)
      Log().Print(LOG_DEBUG, row->sendLine, url.c_str(), logged.c_str());
    else
      Log().Print(LOG_DEBUG, row->sendLine, logged.c_str());
  }

  if (type == kDongleStatus) {
    client_.SendOnly(https::kContentJson, url, body);
    // This is fire and forget: 1 is returned without reading an answer or calling Parse, so the
    // record of this type stays as SetType reset it.
    return 1;
  }

  std::string answer;
  if (withPopup && HasPopupExchange()) {
    PopupExchange popup;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // The callback is copied under the lock and run outside it. A long exchange then does not
      // block SetPopupExchange or HasPopupExchange on other threads, and a callback that calls
      // them does not deadlock on the non-recursive mutex.
      popup = g_popup;
    }
    // An empty answer fails in Parse, and Send returns 0.
    answer = popup(https::kContentJson, url, body);
  } else {
    if (withPopup) TLOG(LOG_DEBUG, "[CServerSender] no loading popup installed: exchange without popup");
    // On failure Parse is not called, so RawAnswer and AnswerRoot keep the previous answer and the
    // record stays as SetType reset it.
    if (client_.Exchange(https::kContentJson, url, body, answer) == 0) {
      TLOG(StageInfo(stage_).validErrorAtDebug ? LOG_DEBUG : LOG_ERROR, "Valid error : [%s]", answer.c_str());
      return 0;
    }
  }
  return message_.Parse(answer);
}

int CServerSender::ParseLocal(const std::string& text) {
  if (!StageInfo(stage_).localParse) {
    TLOG(LOG_ERROR, "[CServerSender] local parse is not served by stage [%s]", StageInfo(stage_).name);
    return 0;
  }
  // Type 306 also skips the UTF-8 check in Parse.
  message_.SetType(kPayData);
  return message_.Parse(text);
}

}  // namespace tiklo::server
