#pragma once
// CServerSender: one stage's way to the payment server. It maps an exchange
// type to the endpoint of the current environment, writes the standard log
// lines, performs the exchange (directly, or under the loading popup that
// the UI side installs) and hands the answer to the stage's message object.
#include <functional>
#include <string>

#include "agent/server/ServerMessage.h"
#include "agent/server/https/ServerSettings.h"
#include "agent/server/https/SslClient.h"

namespace tiklo::server {

// Runs one exchange under the loading popup and returns the answer body
// (empty when nothing arrived). Installed by the UI at start-up.
using PopupExchange = std::function<std::string(int contentKind, const std::string& url, const std::string& body)>;
void SetPopupExchange(PopupExchange exchange);
bool HasPopupExchange();

// The settings and ENV_MODE new senders start with (set at start and at
// every payment after the environment was reloaded).
void SetServerConfig(const https::ServerSettings& settings, const std::string& envMode);
https::ServerSettings CurrentServerSettings();
std::string CurrentEnvMode();

class CServerSender {
 public:
  CServerSender(Stage stage, CServerMessage& message);

  void SetConfig(const https::ServerSettings& settings, const std::string& envMode);
  CServerMessage& Message() { return message_; }
  CSslClient& Client() { return client_; }
  Stage StageKind() const { return stage_; }

  void AddField(const std::string& first, const std::string& second, const std::string& value, int kind, bool last,
                int mode) {
    message_.AddField(first, second, value, kind, last, mode);
  }
  // Base address of the environment + path; empty for a type the stage does not serve.
  std::string UrlFor(int type) const;
  // 1 when an answer was received and parsed (308: when the request was
  // handed over; its answer is not read), else 0.
  int Send(int type, bool withPopup);
  // Card-tag stage: parses a local text as type 306.
  int ParseLocal(const std::string& text);

 private:
  Stage stage_;
  CServerMessage& message_;
  CSslClient client_;
  https::ServerSettings settings_;
  std::string envMode_;
};

}  // namespace tiklo::server
