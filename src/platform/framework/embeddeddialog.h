#pragma once
// EmbeddedDialog<D>: one of Qt's dialogs (QFontDialog, QColorDialog, QFileDialog, ...) laid out
// as a part of a dialog of ours instead of as a window of its own.
//
// A QDialog made a child widget still behaves as a dialog: Escape rejects it, Enter and Return
// look for a default button among its own buttons (hidden or left out when it is a part, so the
// key did nothing), and its accept, reject and done, which its own controls call too (the font
// chooser's family and style lists answer Enter with its accept), hide it. The dialog around it
// then stayed open with a hole where the part had been. An embedded one never ends by itself:
// Escape, Enter and Return go on to the dialog around it as from any other of its controls (its
// Cancel and its default button), and whatever would end the part ends the dialog around it with
// the same answer instead, the part staying as it is.
//
// User-interface thread only.
#include <QDialog>
#include <QKeyEvent>

class QWidget;

namespace fw {

// The keys a dialog takes for itself: Escape, which cancels it, and Enter or Return, which press
// its default button.
bool IsDialogKey(const QKeyEvent &e);

// Ends the dialog that `part` lies in (its window, when that is a dialog) with `result`: Accepted
// through its accept, Rejected through its reject (as its OK and Cancel do), any other code
// through done. Nothing when the part's window is no dialog.
void EndDialogAround(QWidget *part, int result);

template <class D>
class EmbeddedDialog final : public D {
 public:
  explicit EmbeddedDialog(QWidget *parent) : D(parent) { this->setWindowFlags(Qt::Widget); }

  void done(int result) override { EndDialogAround(this, result); }

 protected:
  void keyPressEvent(QKeyEvent *e) override {
    if (IsDialogKey(*e))
      e->ignore();  // on to the parent, up to the dialog around the part
    else
      D::keyPressEvent(e);
  }
};

}  // namespace fw
