#pragma once
// The hidden main window: home of the POS listener and dispatcher and of the
// tray menu. It is never shown.
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "agent/flow/AgentSeams.h"
#include "agent/dongle/DongleLink.h"
#include "agent/flow/PosDispatcher.h"
#include "agent/gateway/PosReplier.h"
#include "agent/gateway/PosRequest.h"
#include "agent/gateway/SslServerSocket.h"

class QMenu;
class QSystemTrayIcon;

namespace tiklo {

class CProcessControl;

struct TikloDlgOptions {
  std::string installFolder;
  std::string version;
  std::optional<int> portArgument;
  PaymentRunFactory paymentRun;
  IMaintenance* maintenance = nullptr;
  IAgentPopups* popups = nullptr;
  CProcessControl* processes = nullptr;
};

class CTikloDlg : public QObject {
  Q_OBJECT
 public:
  explicit CTikloDlg(TikloDlgOptions options);
  ~CTikloDlg() override;

  // The steps of the window's creation; the listener starts on the first tick.
  void OnInitDialog();
  // Closes the window; the program ends with `result`.
  void Close(int result);

  // Tray menu commands (also called by tests).
  void OnUpdateCommand();
  void OnSendLogsCommand();
  void OnQuitCommand();
  void OnInfoCommand();

  CPosDispatcher& Dispatcher() { return *dispatcher_; }
  gateway::CSslServerSocket& Server() { return server_; }
  // The reader link, shared by the screens and the payment flow.
  dongle::CDongleLink& Dongle() { return dongle_; }

 signals:
  void closed(int result);

 private:
  void OnTimer();
  void CreateTrayIcon();
  void OnDestroy();
  bool ReaderLibraryPresent() const;

  TikloDlgOptions options_;
  dongle::CDongleLink dongle_;
  gateway::CSslServerSocket server_;
  gateway::CPosRequest record_;
  std::unique_ptr<gateway::CPosReplier> replier_;
  std::unique_ptr<CPosDispatcher> dispatcher_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  QTimer timer_;
  bool destroyed_ = false;
};

}  // namespace tiklo
