// The agent program with test doubles for what later modules carry out: a
// payment that waits for the POS (a barcode "FINISH" ends it, an end request
// ends it) and a maintenance run that waits for a release file.
#include <QObject>
#include <QString>
#include <filesystem>

#include "agent/flow/CurrentScreen.h"
#include "agent/flow/TikloApp.h"
#include "agent/platform/PumpWait.h"
#include "common/InstallLayout.h"
#include "common/SimpleLog.h"

namespace {

class WaitingPayment : public QObject, public tiklo::IPaymentRun, public tiklo::IPosScreen {
 public:
  void MainStart() override {
    tiklo::CurrentScreen::Register(this, this);
    tiklo::PumpUntil([this] { return done_; }, 60000);
    tiklo::CurrentScreen::Unregister(this);
  }
  void OnPosBarcode(const std::string& barcode) override {
    tiklo::Log().Print(tiklo::LOG_INFO, "[E2E] barcode [%s]", barcode.c_str());
    if (barcode == "FINISH") done_ = true;
  }
  void OnEndEvent() override { done_ = true; }
  void OnSignpadEvent(const std::vector<std::string>& sign) override {
    tiklo::Log().Print(tiklo::LOG_INFO, "[E2E] sign [%s]", sign.empty() ? "" : sign[0].c_str());
  }

 private:
  bool done_ = false;
};

// Holds the maintenance until <install>/release-maintenance exists.
class WaitingMaintenance : public tiklo::CLoggingMaintenance {
 public:
  void RunVersionCheckAndLogUpload() override {
    const std::string release = tiklo::JoinPath(tiklo::InstallFolder(), "release-maintenance");
    tiklo::PumpUntil([&] { return std::filesystem::exists(release); }, 30000);
  }
};

}  // namespace

int main(int argc, char** argv) {
  tiklo::AppHooks hooks;
  hooks.paymentRun = [] { return std::make_unique<WaitingPayment>(); };
  hooks.maintenance = [] { return std::make_unique<WaitingMaintenance>(); };
  return tiklo::RunTikloApplication(argc, argv, hooks);
}
