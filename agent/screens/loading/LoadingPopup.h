#pragma once
// The loading popup under which a server exchange runs when the caller asks
// for it: a small modal dialog that starts the asynchronous send shortly
// after it opens and closes on the answer, on a failed send, or at its time
// limit. The caller then reads the answer that belongs to this exchange.
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <string>

#include "agent/server/https/SslClient.h"

namespace tiklo {

class PopUp_Loading_Dialog : public QDialog {
  Q_OBJECT
 public:
  struct Limits {
    int startDelayMs = 50;  // from opening to the send
    int limitMs = 60000;    // the longest wait for the answer
  };
  enum class End { None, Received, SendFailed, TimedOut };

  PopUp_Loading_Dialog(CSslClient& shared, int contentKind, std::string url, std::string body, Limits limits,
                       QWidget* parent = nullptr);
  ~PopUp_Loading_Dialog() override;

  // The answer body of this exchange (empty after a failure or the time limit).
  const std::string& Answer() const { return answer_; }
  End EndReason() const { return end_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // every key is swallowed
  void reject() override;                         // Escape does not close it
  void closeEvent(QCloseEvent* event) override;

 private:
  void StartSend();
  void Receive_SSL_Event(const AsyncAnswer& answer);
  void OnLimit();
  void SelectButton(End end);

  CSslClient& client_;
  int contentKind_;
  std::string url_;
  std::string body_;
  QTimer limitTimer_;
  std::uint64_t id_ = 0;
  std::string answer_;
  End end_ = End::None;
  bool closing_ = false;
};

// Runs one exchange under the popup and returns its answer body.
std::string RunLoadingPopup(CSslClient& shared, int contentKind, const std::string& url, const std::string& body,
                            PopUp_Loading_Dialog::Limits limits = {});
// Makes the popup the way every server sender runs an exchange "with popup".
void InstallLoadingPopup(CSslClient& shared, PopUp_Loading_Dialog::Limits limits = {});

}  // namespace tiklo
