#pragma once
// The reader's side of a screen that waits for a card: asks for the version,
// starts card polling, shows the amount, turns on BLE, classifies detected
// cards and turns failures into events. What to do with a card is the
// listener's (the process manager's) decision.
#include <string>

#include "agent/dongle/DongleCommands.h"
#include "agent/dongle/DongleLink.h"
#include "agent/dongle/ReaderOutcome.h"

namespace tiklo::dongle {

class IReaderListener {
 public:
  virtual ~IReaderListener() = default;
  // The card mode could not be started after the version answer (the
  // listener reports "1001" and ends the screen).
  virtual void OnCardModeStartFailed() = 0;
  // CARD_READ_START failed; `trouble` asks for the "TROUBLE" reader status.
  virtual void OnCardReadStartFailed(bool trouble) = 0;
  virtual void OnCardDetected(CardKind kind) = 0;
  virtual void OnPollingStopped() = 0;
  // Any other status-0 answer (APDU, APDU end, ORVIL blocks, BLE).
  virtual void OnReaderAnswer(const ReaderFrame& frame) = 0;
  // 306 invalid frame or tag error, 308 LRC error, 316 ORVIL block failed,
  // 328 duplicate tag, 331 BLE during ORVIL.
  virtual void OnReaderEvent(int eventCode) = 0;
  // The reader was unplugged.
  virtual void OnReaderLost() {}
};

class CReaderAnswerHandler : public IDongleReceiver {
 public:
  CReaderAnswerHandler(CDongleLink& link, IReaderListener& listener) : link_(link), listener_(listener) {}
  ~CReaderAnswerHandler() override;

  // Amount shown on a display reader the first time polling starts.
  void SetPayment(bool approval, const std::string& amount) {
    approval_ = approval;
    amount_ = amount;
  }
  // Registers as the receiver, then asks for the version (which starts the
  // card mode). False when the receiver could not be registered (the caller
  // reports "1002").
  bool Start(int settleMs = 50);
  // Ready for the next tap: older readers are reset first.
  void Rearm();
  void SetDualApduStepFailed(bool failed) { dualApduStepFailed_ = failed; }
  CardKind Kind() const { return kind_; }
  void SetKind(CardKind kind) { kind_ = kind; }

  void OnDongleData(const std::uint8_t* frame, std::size_t length) override;
  void OnDongleLost() override { listener_.OnReaderLost(); }

 private:
  void OnSuccess(const ReaderFrame& frame);
  void OnFailure(const ReaderFrame& frame);

  CDongleLink& link_;
  IReaderListener& listener_;
  bool registered_ = false;
  bool approval_ = true;
  std::string amount_;
  bool firstAmountDisplay_ = true;
  bool dualApduStepFailed_ = false;
  CardKind kind_ = CARD_NONE;
};

}  // namespace tiklo::dongle
