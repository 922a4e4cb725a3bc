/*
 * Hosts the agent's hidden main window, which owns the reader link, the TLS listener, the request
 * record, the replier and the dispatcher, and wires them together when it is built, with the
 * dispatcher set as the listener's event sink. OnInitDialog checks for the reader library and
 * starts a timer. The timer's first tick builds the tray menu, loads the gateway settings and
 * starts the listener. A failed start closes the window with exit code 101. The tray commands
 * reach out through the optional popups, maintenance and process hooks, each of which may be null.
 * OnDestroy runs its teardown once, whether it is reached through Close or through the destructor.
 */
#include "agent/flow/TikloDlg.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "agent/dongle/DongleQtAdapter.h"
#include "agent/flow/CurrentScreen.h"
#include "agent/flow/TikloInfo.h"
#include "agent/gateway/ErrorReporter.h"
#include "agent/gateway/GatewaySettings.h"
#include "agent/gateway/GatewayState.h"
#include "agent/gateway/ResultCodes.h"
#include "common/Codec.h"
#include "common/Environment.h"
#include "common/IniFile.h"
#include "common/InstallLayout.h"
#include "common/ProcessControl.h"
#include "common/SimpleLog.h"
#include "common/Version.h"

namespace tiklo {
namespace {

// The timer is stopped on its first tick, so this period is only the delay between OnInitDialog
// returning and the listener starting.
constexpr int kTimerPeriodMs = 50;
// Passed to closed() when the listener cannot start; the end-to-end test expects the program to
// exit with this value.
constexpr int kStartErrorResult = 101;
constexpr const char* kReaderMissingCode = "0003";

// A row whose text is null becomes a separator; CreateTrayIcon tests the text, not the id.
struct TrayCommand {
  int id;
  const char* text;
  void (CTikloDlg::*action)();  // nullptr: display only
};
// The tray menu in display order; id 0 is a separator.
const TrayCommand kTrayMenu[] = {
    {32772, "최신버전 업데이트", &CTikloDlg::OnUpdateCommand},
    {32773, "장애접수", &CTikloDlg::OnSendLogsCommand},
    {32771, "강제종료", &CTikloDlg::OnQuitCommand},
    {0, nullptr, nullptr},
    {32774, "TIKLO 정보", &CTikloDlg::OnInfoCommand},
    {0, nullptr, nullptr},
    {32775, "고객센터:1599-2048", nullptr},
};

// Reader errors go through the error routine, recorded and kept as the last error.
void ReportReaderError(const dongle::DongleError& error) {
  // The popup depends on error.show; the missing-library report from OnInitDialog passes false, so
  // it stays silent.
  gateway::ErrorReport report;
  report.kind = error.kind;
  report.code = error.code;
  report.message = error.text;
  report.show = error.show;
  report.cloud = true;
  report.keep = true;
  gateway::TikloErrMsg(report);
}

}  // namespace

// The order of construction matters: the replier needs server_, the dispatcher needs both, and
// server_ gets its sink only once the dispatcher exists. These settings are read here only for the
// result log mask and are read again on the first tick.
CTikloDlg::CTikloDlg(TikloDlgOptions options) : options_(std::move(options)) {
  // Clears any run TRID, so the new window starts with no payment marked as running.
  gateway::SetRunTrid("");
  dongle_.SetInstallFolder(options_.installFolder);
  dongle_.SetEnvFile(EnvFilePath(options_.installFolder));
  dongle::InstallQtDelivery(dongle_);
  dongle_.SetErrorReporter(ReportReaderError);
  const auto settings = gateway::LoadGatewaySettings(EnvFilePath(options_.installFolder), options_.installFolder);
  replier_ = std::make_unique<gateway::CPosReplier>(server_, settings.resultLogMask);
  DispatcherDeps deps;
  deps.installFolder = options_.installFolder;
  deps.env = &Env();
  deps.processes = options_.processes;
  deps.maintenance = options_.maintenance;
  deps.paymentRun = options_.paymentRun;
  // This is evaluated on every call, so a library file added or removed after start-up is seen by
  // the dispatcher.
  deps.readerLibraryPresent = [this] { return ReaderLibraryPresent(); };
  dispatcher_ = std::make_unique<CPosDispatcher>(server_, *replier_, record_, std::move(deps));
  server_.SetEventSink(dispatcher_.get());
  timer_.setInterval(kTimerPeriodMs);
  connect(&timer_, &QTimer::timeout, this, &CTikloDlg::OnTimer);
}

// After Close this call does nothing, because destroyed_ is already set.
CTikloDlg::~CTikloDlg() { OnDestroy(); }

bool CTikloDlg::ReaderLibraryPresent() const {
  return FileExists(JoinPath(options_.installFolder, kReaderLibraryFileName));
}

void CTikloDlg::OnInitDialog() {
  Log().Print(LOG_INFO, "==========CTikloDlg OnInitDialog !!===========");
  // When the library is missing, no debug switch is tried. Debug mode needs the library, the
  // environment's DongleDebug set to "Y", and a passing CheckLibrary.
  if (!ReaderLibraryPresent()) {
    // Logged, recorded and kept for the POS, without a popup.
    ReportReaderError({gateway::kKindAgent, kReaderMissingCode, gateway::ResultMessage("C0003"), false});
  } else if (Env().DongleDebug() == "Y" && dongle_.CheckLibrary()) {
    dongle_.EnableDebug();
  }
  Log().Quilt(LOG_INFO, "[TIKLO 프로세스 시작]", "Class: CTikloDlg, Func : OnInitDialog, desc: 메인 화면 초기화");
  timer_.start();
}

void CTikloDlg::OnTimer() {
  timer_.stop();  // first tick only
  CreateTrayIcon();
  gateway::StartOptions start;
  start.portArgument = options_.portArgument;
  std::vector<std::string> problems;
  // Read again here so that each problem found in the settings is logged before the start.
  start.settings = gateway::LoadGatewaySettings(EnvFilePath(options_.installFolder), options_.installFolder, &problems);
  start.ports = start.settings.ports;
  for (const auto& p : problems) Log().Print(LOG_ERROR, "[GatewaySettings] %s", p.c_str());
  start.urlDecode = IsWebInstallation(options_.installFolder);
  gateway::StartResult result = server_.Start(start);
  // On failure the error is reported and Close(101) stops everything; the waiting updater is not
  // placed.
  if (!result.ok) {
    gateway::ReportStartError(result);
    Close(kStartErrorResult);
    return;
  }
  if (options_.maintenance) options_.maintenance->PlaceWaitingUpdater();
}

void CTikloDlg::CreateTrayIcon() {
  // Without a tray there is no menu, so the commands can only be reached by direct calls, as the
  // tests do.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    Log().Print(LOG_INFO, "[CTikloDlg] 시스템 트레이 없음: 트레이 아이콘 없이 실행");
    return;
  }
  menu_ = std::make_unique<QMenu>();
  // Rows are added in table order. Rows with a member action call it on this window; rows without
  // one still show but do nothing.
  for (const auto& row : kTrayMenu) {
    if (!row.text) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(QString::fromUtf8(row.text));
    if (row.action) {
      auto fn = row.action;
      connect(action, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
    }
  }
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setIcon(QApplication::windowIcon());
  // For example, version "1.2.3" gives the tooltip "Tiklo(ver.1.2.3)".
  tray_->setToolTip(QString::fromStdString(Format("%s(ver.%s)", "Tiklo", options_.version.c_str())));
  // Right button only: the menu opens through the context-menu path.
  tray_->setContextMenu(menu_.get());
  tray_->show();
}

// The true argument asks for the interactive form of the update.
void CTikloDlg::OnUpdateCommand() {
  if (options_.maintenance) options_.maintenance->RunUpdateCommand(true);
}

// Both posTid and registerNumber must be set. Without popups the command stops silently, and the
// log program runs with "WEEK" only after confirmation.
void CTikloDlg::OnSendLogsCommand() {
  const ShopInfo shop = Env().Shop();
  if (shop.posTid.empty() || shop.registerNumber.empty()) {
    if (options_.popups) options_.popups->Notice("POS를 등록 후 업데이트를 진행해 주세요.");
    return;
  }
  if (!options_.popups || !options_.popups->Confirm("최근 일주일 TIKLO 로그파일을 전송합니다.")) return;
  Log().Print(LOG_INFO, "최근일주일 로그파일 전송요청!!");
  if (options_.processes) options_.processes->ExcuteProcess(kLogMgrProgram, {"WEEK"});
}

// Quitting needs popups and a confirmation. The current screen is told to end before the window
// closes.
void CTikloDlg::OnQuitCommand() {
  if (!options_.popups || !options_.popups->ConfirmQuit("프로그램을 종료하시겠습니까 ?")) return;
  CurrentScreen::SendEnd();
  Close(0);
}

// Uses the same registration check as OnSendLogsCommand. The serial is read from the
// COMMON/DONGLE_SERIAL entry of the env file, defaulting to empty, and the version from the last
// payment result. Empty values leave their line out of the text.
void CTikloDlg::OnInfoCommand() {
  const ShopInfo shop = Env().Shop();
  if (shop.posTid.empty() || shop.registerNumber.empty()) {
    if (options_.popups) options_.popups->Notice("POS를 등록해 주세요.");
    return;
  }
  TikloInfoValues values;
  values.registerNumber = shop.registerNumber;
  values.vanPosTid = shop.vanPosTid;
  values.dongleSerial = ini::GetString(EnvFilePath(options_.installFolder), "COMMON", "DONGLE_SERIAL", "");
  values.dongleVersion = gateway::PaymentResult().dongleVersion;
  const std::string text = BuildTikloInfoText(values, options_.installFolder, ReadFileVersion);
  if (options_.popups) options_.popups->Information("TIKLO 정보", text);
}

// OnDestroy runs before the signal, so the listener is already stopped when closed() handlers run;
// the signal is emitted even if teardown had already happened.
void CTikloDlg::Close(int result) {
  OnDestroy();
  emit closed(result);
}

// The guard makes the second call, from the destructor after Close, harmless.
void CTikloDlg::OnDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  timer_.stop();
  Log().Print(LOG_INFO, "==========CTikloDlg OnDestroy !!===========");
  Log().Quilt(LOG_INFO, "[TIKLO 프로세스 종료]", "Class: CTikloDlg, Func : OnDestroy, desc: 메인 화면 종료.");
  server_.Stop();
  if (tray_) tray_->hide();
  // Only the tray icon is released here; menu_ lives on until the window is destroyed.
  tray_.reset();
}

}  // namespace tiklo
