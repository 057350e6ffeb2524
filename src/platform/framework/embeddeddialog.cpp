/*
 * Helpers for EmbeddedDialog: picks out the keys a dialog claims, and ends the dialog an embedded
 * part lies in with the part's result.
 */
#include "platform/framework/embeddeddialog.h"

#include <QKeySequence>
#include <QWidget>

namespace fw {

bool IsDialogKey(const QKeyEvent &e) {
  return e.matches(QKeySequence::Cancel) || e.key() == Qt::Key_Enter || e.key() == Qt::Key_Return;
}

void EndDialogAround(QWidget *part, int result) {
  // A part that is itself a window would be its own window(), and its done override would call
  // back here without end.
  if (!part || part->isWindow()) return;
  auto *dialog = qobject_cast<QDialog *>(part->window());
  if (!dialog) return;
  if (result == QDialog::Accepted)
    dialog->accept();
  else if (result == QDialog::Rejected)
    dialog->reject();
  else
    dialog->done(result);
}

}  // namespace fw
