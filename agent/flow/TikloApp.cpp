/*
 * Starts the agent process. It takes the single-instance lock, then builds the Qt application and
 * loads the environment and log. Next it sets up the server API and loading popup, checks the port
 * argument against the gateway settings, migrates an old registration and installs signal
 * handling. Finally it creates the main dialog and runs the event loop until the dialog emits
 * closed, returning that result as the exit code.
 */
#include "agent/flow/TikloApp.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <array>
#include <cstdlib>

#include "agent/flow/QtAgentPopups.h"
#include "agent/flow/RegistrationMigration.h"
#include "agent/flow/SingleInstance.h"
#include "agent/flow/TikloDlg.h"
#include "agent/gateway/GatewaySettings.h"
#include "agent/screens/loading/LoadingPopup.h"
#include "agent/server/ServerSender.h"
#include "agent/server/https/ServerSettings.h"
#include "agent/server/https/SslClient.h"
#include "common/Environment.h"
#include "common/InstallLayout.h"
#include "common/ProcessControl.h"
#include "common/SimpleLog.h"
#include "common/Version.h"
#include "agent/platform/PumpWait.h"

namespace tiklo {
namespace {

// A socket pair used as a self-pipe: the signal handler only writes one byte, and the event loop
// reads it through a QSocketNotifier.
int g_signalPipe[2] = {-1, -1};

void OnTerminateSignal(int) {
  // The byte's value does not matter; one byte is enough to wake the notifier. The `(void)!` form
  // discards the write result without an unused-result warning.
  char c = 1;
  (void)!::write(g_signalPipe[1], &c, 1);
}

// Without a display the agent runs on Qt's offscreen platform.
void ChoosePlatform() {
  // A platform already set in the environment always wins.
  if (std::getenv("QT_QPA_PLATFORM")) return;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The application icon: a drawn mark until the skin resources come.
QIcon AppIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1e, 0x6f, 0xd9));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(1, 1, 30, 30);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(20);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, "T");
  return QIcon(pixmap);
}

// The port argument counts only when it names one of the listener's ports.
std::optional<int> CheckPortArgument(const std::string& argument, const std::array<int, 2>& ports) {
  for (int port : ports)
    if (argument == std::to_string(port)) return port;
  Log().Print(LOG_ERROR, "==========EXCUTE PARAM ERROR!! (%s) ===========", argument.c_str());
  return std::nullopt;
}

}  // namespace

int RunTikloApplication(int argc, char** argv, const AppHooks& hooks) {
  const std::string install = InstallFolder();
  MakeDirectories(install);
  SingleInstance instance(JoinPath(install, kAgentLockFileName));
  // Returns before any QApplication exists, so a second copy exits silently with 0.
  if (!instance.Acquired()) return 0;  // a copy is already running

  ChoosePlatform();
  QApplication app(argc, argv);
  // Closing windows never ends the application; only the dialog's closed signal does.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(AppIcon());
  const std::string portArgument = argc > 1 ? argv[1] : "";

  const std::string envFile = EnvFilePath(install);
  Env().SetConfigFile(envFile);
  // The environment is loaded once before the log starts, because the log folder comes from it,
  // and again with true once the log is running.
  Env().LoadEnvironment(false, Log());
  Env().MakeLogFolder(install);
  Log().SetEnvFile(envFile);
  Log().Start(LOG_INFO, Env().LogFolder(), kStemAgent, true, true);
  Log().Print(LOG_INFO, "==========NFCDLL START !!===========");
  Env().LoadEnvironment(true, Log());

  // The server API: its addresses for ENV_MODE, the trusted CA, and the shared
  // client whose reader thread serves the exchanges under the loading popup.
  const https::ServerSettings serverSettings = https::LoadServerSettings(envFile, install);
  server::SetServerConfig(serverSettings, Env().EnvMode());
  SetDefaultTlsOptions({serverSettings.caFile, serverSettings.connectTimeoutMs});
  // The shared client lives on this stack frame until the function returns, so it outlives the
  // dialog that uses it.
  CSslClient sharedClient(true);
  InstallLoadingPopup(sharedClient);

  const auto gatewaySettings = gateway::LoadGatewaySettings(envFile, install);
  const std::optional<int> port = CheckPortArgument(portArgument, gatewaySettings.ports);
  Log().Print(LOG_INFO, "EXE Version : [%s]", BuildVersion());
  // The result is ignored; running the migration before the dialog exists means the dialog sees
  // the migrated shop file.
  ChangeTikloINI(ShopInfoPath(install), JoinPath(SystemStateFolder(install), kOldRegistrationFileName), Env(), Log());

  // SIGTERM and SIGINT close the main window as "강제종료" would.
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe);
  struct sigaction sa {};
  sa.sa_handler = OnTerminateSignal;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // Owned here for the whole run; the dialog gets only the raw pointer.
  std::unique_ptr<IMaintenance> maintenance =
      hooks.maintenance ? hooks.maintenance() : std::make_unique<CLoggingMaintenance>();
  CQtAgentPopups popups;
  CProcessControl processes(install, [](int ms) { PumpWait(ms); });
  TikloDlgOptions options;
  options.installFolder = install;
  options.version = BuildVersion();
  options.portArgument = port;
  options.paymentRun = hooks.paymentRun;
  options.maintenance = maintenance.get();
  options.popups = &popups;
  options.processes = &processes;

  int exitCode = 0;
  {
    CTikloDlg dlg(options);
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // Closing with 0 acts like the "강제종료" close.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &dlg, [&dlg] {
      char c;
      (void)!::read(g_signalPipe[0], &c, 1);
      dlg.Close(0);
    });
    // The dialog's result becomes both the event loop's exit value and the function's return
    // value.
    QObject::connect(&dlg, &CTikloDlg::closed, &app, [&exitCode](int result) {
      exitCode = result;
      QCoreApplication::exit(result);
    });
    dlg.OnInitDialog();
    app.exec();
  }

  // Sets the level back to INFO, so the stop line is written whatever level was set during the
  // run.
  Log().SetLevel(LOG_INFO);
  Log().Print(LOG_INFO, "==========NFCDLL STOP !!===========");
  Log().Stop();
  return exitCode;
}

}  // namespace tiklo
