/*
 * Runs one asynchronous exchange on the shared client under a modal popup. The constructor
 * schedules StartSend after the start delay and starts the limit timer. The reader thread's answer
 * is queued to the UI thread. Whichever comes first of the answer, a failed send or the limit goes
 * through SelectButton, which sets closing_ and ends exec with 101. After that, closing_ turns
 * every later handler into a no-op, and the exchange id ties each answer to this popup.
 */
#include "agent/screens/loading/LoadingPopup.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "agent/server/ServerSender.h"
#include "common/SimpleLog.h"

namespace tiklo {

namespace {
// The exec result for every ending; EndReason tells the endings apart.
constexpr int kGoEnd = 101;
}

PopUp_Loading_Dialog::PopUp_Loading_Dialog(CSslClient& shared, int contentKind, std::string url, std::string body,
                                           Limits limits, QWidget* parent)
    : QDialog(parent), client_(shared), contentKind_(contentKind), url_(std::move(url)), body_(std::move(body)) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setModal(true);
  setFixedSize(32, 32);
  // Cleared before sending so that the shared client's text from an earlier exchange is not taken
  // for this one's.
  client_.ClearResponseText();
  // Negative delays are clamped to 0; with `this` as the context, the timer does not fire after
  // the popup is destroyed.
  QTimer::singleShot(std::max(limits.startDelayMs, 0), this, [this] { StartSend(); });
  limitTimer_.setSingleShot(true);
  connect(&limitTimer_, &QTimer::timeout, this, [this] { OnLimit(); });
  limitTimer_.start(std::max(limits.limitMs, 0));
}

PopUp_Loading_Dialog::~PopUp_Loading_Dialog() {
  // No answer of this exchange may arrive after the popup is gone.
  if (id_) client_.CancelAsync(id_);
}

void PopUp_Loading_Dialog::keyPressEvent(QKeyEvent* event) { event->accept(); }

void PopUp_Loading_Dialog::reject() {}

// Ignoring the close keeps the popup open until SelectButton has chosen an ending.
void PopUp_Loading_Dialog::closeEvent(QCloseEvent* event) {
  if (closing_)
    event->accept();
  else
    event->ignore();
}

void PopUp_Loading_Dialog::StartSend() {
  if (closing_) return;
  std::uint64_t id = client_.SendAsync(
      [this](const AsyncAnswer& answer) {
        // Reader thread: hand the answer to the UI thread.
        QMetaObject::invokeMethod(this, [this, answer] { Receive_SSL_Event(answer); }, Qt::QueuedConnection);
      },
      contentKind_, url_, body_);
  // An id of 0 means the send could not start, so the popup ends at once instead of waiting for
  // the limit.
  if (id == 0) {
    client_.ClearResponseText();
    TLOG(LOG_ERROR, "SSL_Request_Send error!!");
    SelectButton(End::SendFailed);
    return;
  }
  id_ = id;
}

void PopUp_Loading_Dialog::Receive_SSL_Event(const AsyncAnswer& answer) {
  // Answers of a cancelled or earlier exchange carry another id and are dropped.
  if (closing_ || answer.id != id_) {
    TLOG(LOG_DEBUG, "[PopUp_Loading_Dialog] answer of another exchange dropped");
    return;
  }
  TLOG(LOG_TRACE, "Receive_SSL_Event : nRet[%d] Len[%d]", answer.received, static_cast<int>(answer.text.size()));
  answer_ = answer.text;
  SelectButton(End::Received);
}

void PopUp_Loading_Dialog::OnLimit() {
  if (closing_) return;
  TLOG(LOG_ERROR, "PopUp_Loading_Dialog -> TIKLO_FRIM_END_TIMER !!");
  // Cancelling first means this exchange's answer cannot arrive after the popup has reported
  // TimedOut.
  if (id_) client_.CancelAsync(id_);
  answer_.clear();
  SelectButton(End::TimedOut);
}

void PopUp_Loading_Dialog::SelectButton(End end) {
  if (closing_) return;
  TLOG(LOG_TRACE, "[PopUp_Loading_Dialog] SelectButton [%s]", "GO_END");
  end_ = end;
  closing_ = true;
  limitTimer_.stop();
  done(kGoEnd);
}

std::string RunLoadingPopup(CSslClient& shared, int contentKind, const std::string& url, const std::string& body,
                            PopUp_Loading_Dialog::Limits limits) {
  PopUp_Loading_Dialog popup(shared, contentKind, url, body, limits);
  popup.exec();
  return popup.Answer();
}

void InstallLoadingPopup(CSslClient& shared, PopUp_Loading_Dialog::Limits limits) {
  // `shared` is captured by reference, so it must outlive every use of the installed exchange.
  server::SetPopupExchange([&shared, limits](int kind, const std::string& url, const std::string& body) {
    return RunLoadingPopup(shared, kind, url, body, limits);
  });
}

}  // namespace tiklo
