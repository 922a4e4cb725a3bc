/*
 * Shows each popup as a modal QMessageBox titled "Tiklo" with no parent window. Confirm and
 * ConfirmQuit return true only for OK, so Cancel or any other close gives false. Information turns
 * CRLF line ends into LF before showing the text.
 */
#include "agent/flow/QtAgentPopups.h"

#include <QMessageBox>

namespace tiklo {
namespace {
// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

bool CQtAgentPopups::Confirm(const std::string& text) {
  return QMessageBox::question(nullptr, "Tiklo", Q(text), QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void CQtAgentPopups::Notice(const std::string& text) { QMessageBox::information(nullptr, "Tiklo", Q(text)); }

void CQtAgentPopups::Information(const std::string& title, const std::string& text) {
  QString body = Q(text);
  body.replace("\r\n", "\n");
  QMessageBox::information(nullptr, Q(title), body);
}

bool CQtAgentPopups::ConfirmQuit(const std::string& text) {
  // A local box with the Critical icon replaces the question style of Confirm.
  QMessageBox box(QMessageBox::Critical, "Tiklo", Q(text), QMessageBox::Ok | QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

}  // namespace tiklo
