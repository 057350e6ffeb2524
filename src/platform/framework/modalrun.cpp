#include "platform/framework/modalrun.h"

#include "platform/framework/winapp.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace fw {

namespace {

class ModalRun;
// The runs now going, outermost first. User-interface thread only.
std::vector<ModalRun *> g_runs;

// One modal run, watching its owner while it lasts.
class ModalRun : public QObject {
 public:
  ModalRun(QDialog &dlg, QWidget *owner) : m_dlg(&dlg), m_owner(owner) { g_runs.push_back(this); }
  ~ModalRun() override { std::erase(g_runs, this); }

  QWidget *Owner() const { return m_owner; }
  QDialog *Dialog() const { return m_dlg; }

  // Its owner goes: the run ends as cancelled, shown or waiting out of sight.
  void EndAsCancelled() {
    if (m_ended) return;
    End();
    if (m_dlg) m_dlg->done(QDialog::Rejected);
  }

  int Exec() {
    m_dlg->setWindowModality(Qt::WindowModal);
    connect(m_dlg, &QDialog::finished, this, [this] { End(); });
    // A dialog destroyed during its run (its parent went) ends it; nothing touches it after.
    connect(m_dlg, &QObject::destroyed, this, [this] { End(); });
    if (m_owner) {
      connect(m_owner, &QObject::destroyed, this, [this] { End(); });
      m_owner->installEventFilter(this);
    }
    m_standalone = m_owner && !OwnerOnScreen();
    Place();
    int result = 0;
    for (;;) {
      result = m_dlg->exec();  // returns when answered, when hidden, or when the program ends
      if (!m_dlg || m_ended || !m_hiddenWithOwner) break;
      if (!m_dlg->isVisible()) {
        // Out of sight with its owner: the run goes on until the owner is shown again (Reshow
        // shows the dialog), the run is ended, or the program's loops end.
        QEventLoop wait;
        m_wait = &wait;
        wait.exec();
        m_wait = nullptr;
      }
      if (!m_dlg || m_ended || !m_dlg->isVisible()) break;
      m_hiddenWithOwner = false;
    }
    if (m_owner) m_owner->removeEventFilter(this);
    return m_ended && m_dlg ? m_dlg->result() : result;
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (watched != m_owner || m_ended || !m_dlg) return QObject::eventFilter(watched, e);
    switch (e->type()) {
      case QEvent::Hide:
        // Hidden by the program (a window manager's minimising takes owned windows along
        // itself): this dialog goes with it. Hiding ends this turn of exec().
        if (!e->spontaneous() && m_dlg->isVisible()) {
          m_hiddenWithOwner = true;
          m_dlg->hide();
        }
        break;
      case QEvent::Show:
      case QEvent::WindowStateChange:
        // Shown or restored: the dialog follows once the owner's own showing is done, so that
        // the window manager has the owner before it gets the dialog that stands above it.
        if (m_hiddenWithOwner || m_standalone)
          QMetaObject::invokeMethod(this, [this] { Reshow(); }, Qt::QueuedConnection);
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  bool OwnerOnScreen() const { return m_owner && m_owner->isVisible() && !m_owner->isMinimized(); }

  void Place() {
    PlaceAboveOwner(m_dlg, m_owner);
    // While the owner is not on the screen the dialog is nobody's: the window manager would
    // keep a window that is transient for a hidden or minimised one out of sight with it.
    if (m_standalone && m_dlg->windowHandle()) m_dlg->windowHandle()->setTransientParent(nullptr);
  }

  void Reshow() {
    if (!m_dlg || m_ended || !OwnerOnScreen()) return;
    if (m_standalone) {
      m_standalone = false;
      // Taken down and shown again as the owner's: the window manager stacks a window above the
      // one it is transient for only when it takes it.
      if (m_dlg->isVisible()) {
        m_hiddenWithOwner = true;
        m_dlg->hide();
      }
    }
    if (!m_hiddenWithOwner || m_dlg->isVisible()) return;
    // The window manager minimised it with its owner before the owner was hidden.
    m_dlg->setWindowState(m_dlg->windowState() & ~Qt::WindowMinimized);
    Place();
    m_dlg->show();
    m_dlg->raise();
    m_dlg->activateWindow();
    if (m_wait) m_wait->exit();
  }

  void End() {
    m_ended = true;
    if (m_wait) m_wait->exit();
  }

  QPointer<QDialog> m_dlg;
  QPointer<QWidget> m_owner;
  bool m_ended = false;
  bool m_hiddenWithOwner = false;  // hidden by this run, to come back with the owner
  bool m_standalone = false;       // shown while the owner was not on the screen
  QEventLoop *m_wait = nullptr;    // Exec waiting for the owner to come back
};

}  // namespace

int ExecModal(QDialog &dlg, QWidget *owner) {
  if (owner) owner = owner->window();
  if (owner == &dlg) owner = nullptr;
  ModalRun run(dlg, owner);
  return run.Exec();
}

void EndModalRunsOf(QWidget *owner) {
  if (!owner) return;
  // Runs start inside the runs they belong to, so one pass in starting order finds every run of
  // the owner and of its runs' dialogs; they end innermost first.
  std::vector<QWidget *> going{owner->window()};
  std::vector<QPointer<ModalRun>> ending;
  for (ModalRun *run : g_runs) {
    if (!run->Owner() || std::find(going.begin(), going.end(), run->Owner()) == going.end()) continue;
    ending.emplace_back(run);
    if (run->Dialog()) going.push_back(run->Dialog());
  }
  for (auto it = ending.rbegin(); it != ending.rend(); ++it)
    if (*it) (*it)->EndAsCancelled();
}

}  // namespace fw
