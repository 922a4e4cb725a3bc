#pragma once
// What the dispatcher and the tray menu start but later modules carry out:
// the payment run, and the maintenance steps (waiting updater, version check,
// log upload, update, reader firmware). Until a module fills its seam, the
// logging implementation says what would be done.
#include <functional>
#include <memory>
#include <string>

namespace tiklo {

// One payment: the stage loop of the payment flow.
class IPaymentRun {
 public:
  virtual ~IPaymentRun() = default;
  // Runs the whole payment; returns when it has ended. The result values and
  // the last error it kept make the payment result.
  virtual void MainStart() = 0;
};
using PaymentRunFactory = std::function<std::unique_ptr<IPaymentRun>()>;

// A payment run that ends at once without keeping an error (the POS then
// receives "C0500").
class CNoPaymentRun : public IPaymentRun {
 public:
  void MainStart() override;
};

class IMaintenance {
 public:
  virtual ~IMaintenance() = default;
  // Puts a downloaded new updater program in place.
  virtual void PlaceWaitingUpdater() = 0;
  // The reader firmware download dialog, modal.
  virtual void RunDongleFirmwareDialog() = 0;
  // Version check at the deployment service and the log-upload decision
  // (starts the log manager with its argument).
  virtual void RunVersionCheckAndLogUpload() = 0;
  // The update command; `interactive` from the tray menu, not from the daily run.
  virtual void RunUpdateCommand(bool interactive) = 0;
};

class CLoggingMaintenance : public IMaintenance {
 public:
  void PlaceWaitingUpdater() override;
  void RunDongleFirmwareDialog() override;
  void RunVersionCheckAndLogUpload() override;
  void RunUpdateCommand(bool interactive) override;
};

// Confirmations and notices of the main window (the screens give them faces).
class IAgentPopups {
 public:
  virtual ~IAgentPopups() = default;
  virtual bool Confirm(const std::string& text) = 0;
  virtual void Notice(const std::string& text) = 0;
  virtual void Information(const std::string& title, const std::string& text) = 0;
  // The "강제종료" question; true for OK.
  virtual bool ConfirmQuit(const std::string& text) = 0;
};

}  // namespace tiklo
