#include "platform/framework/modalrun.h"

#include "platform/framework/winapp.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace fw {

namespace {

class ModalRun;

// The runs under way, oldest first: when an owner comes back, its runs come back in this order,
// so that the newest stands on top and has the keyboard.
QList<ModalRun *> &Runs() {
  static QList<ModalRun *> runs;
  return runs;
}

void QueueReshowAll();
void QueueFocusNewest();

// Marks a box that Qt opened by itself and that follows its owner (ForeignBoxWatch).
constexpr const char *kFollowedBox = "fw_followed_box";

// Makes `dlg` block only the windows it belongs to, in its native window too. The widget passes a
// new modality on to a native window that exists only when WA_ShowModal changes, and exec() or
// setModal() may have set that already: the native window would keep the application modality
// it was made with, and a shown window blocks by its native window's modality (every other window
// of the program, the tray icon and its menu among them).
void MakeWindowModal(QDialog *dlg) {
  dlg->setWindowModality(Qt::WindowModal);
  if (QWindow *native = dlg->windowHandle()) native->setModality(Qt::WindowModal);
}

// One modal run, watching its owner while it lasts.
class ModalRun : public QObject {
 public:
  ModalRun(QDialog &dlg, QWidget *owner) : m_dlg(&dlg), m_owner(owner) { Runs().append(this); }
  ~ModalRun() override { Runs().removeOne(this); }

  QWidget *Owner() const { return m_owner; }
  QDialog *Dialog() const { return m_dlg; }

  // Its owner goes: the run ends as cancelled, shown or waiting out of sight.
  void EndAsCancelled() {
    if (m_ended) return;
    End();
    if (m_dlg) m_dlg->done(QDialog::Rejected);
  }

  static bool IsRun(const QWidget *w) {
    for (const ModalRun *r : Runs())
      if (r->m_dlg == w) return true;
    return false;
  }

  int Exec() {
    MakeWindowModal(m_dlg);
    connect(m_dlg, &QDialog::finished, this, [this] { End(); });
    // A dialog destroyed during its run (its parent went) ends it; nothing touches it after.
    connect(m_dlg, &QObject::destroyed, this, [this] { End(); });
    if (m_owner) {
      connect(m_owner, &QObject::destroyed, this, [this] { End(); });
      m_owner->installEventFilter(this);
    }
    m_dlg->installEventFilter(this);
    m_standalone = m_owner && !OwnerOnScreen();
    Place();
    int result = 0;
    for (;;) {
      result = m_dlg->exec();  // returns when answered, when hidden, or when the program ends
      if (!m_dlg || m_ended || !m_hiddenWithOwner) break;
      if (!m_dlg->isVisible()) {
        // Out of sight with its owner: the run goes on until the owner is shown again (Reshow
        // shows the dialog), the program shows the dialog itself, the run is ended, or the
        // program's loops end.
        QEventLoop wait;
        m_wait = &wait;
        wait.exec();
        m_wait = nullptr;
      }
      if (!m_dlg || m_ended || !m_dlg->isVisible()) break;
      m_hiddenWithOwner = false;
    }
    if (m_owner) m_owner->removeEventFilter(this);
    if (m_dlg) m_dlg->removeEventFilter(this);
    return m_ended && m_dlg ? m_dlg->result() : result;
  }

  // Shows the dialog again above its owner; true when it did.
  bool Reshow() {
    if (!m_dlg || m_ended || !OwnerOnScreen()) return false;
    if (m_standalone) {
      m_standalone = false;
      // Taken down and shown again as the owner's: the window manager stacks a window above the
      // one it is transient for only when it takes it.
      if (m_dlg->isVisible()) {
        m_hiddenWithOwner = true;
        m_dlg->hide();
      }
    }
    if (!m_hiddenWithOwner || m_dlg->isVisible()) return false;
    // The window manager minimised it with its owner before the owner was hidden.
    m_dlg->setWindowState(m_dlg->windowState() & ~Qt::WindowMinimized);
    Place();
    // An older run of the same owner is back already: this dialog stands above that one's, as it
    // would had it opened while that one was shown. Two dialogs owned by one window both block
    // it, and the window manager hands the owner's keyboard to whichever of them it finds first.
    if (QDialog *below = OlderShownOfOwner(); below && below->windowHandle() && m_dlg->windowHandle())
      m_dlg->windowHandle()->setTransientParent(below->windowHandle());
    m_reshowing = true;
    m_dlg->show();
    m_reshowing = false;
    m_dlg->raise();
    // The keyboard goes to the newest run only, once every run is back (FocusNewest): asking for
    // it here for each would leave it to whichever request the window manager takes last.
    if (m_wait) m_wait->exit();
    return true;
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (m_ended || !m_dlg) return QObject::eventFilter(watched, e);
    if (watched == m_dlg) {
      // The program shows the dialog while it is out of sight with its owner (Preferences asked
      // for from the tray menu while the window is hidden): it stands alone until the owner is
      // back, then takes its place above it. Show comes before the window is mapped.
      if (e->type() == QEvent::Show && !e->spontaneous() && m_hiddenWithOwner && !m_reshowing && !OwnerOnScreen()) {
        m_standalone = true;
        if (QWindow *w = m_dlg->windowHandle()) w->setTransientParent(nullptr);
        if (m_wait) m_wait->exit();
      }
      return QObject::eventFilter(watched, e);
    }
    if (watched != m_owner) return QObject::eventFilter(watched, e);
    switch (e->type()) {
      case QEvent::Hide:
        // Hidden by the program (a window manager's minimising takes owned windows along
        // itself): this dialog goes with it. Hiding ends this turn of exec().
        if (!e->spontaneous() && m_dlg->isVisible()) {
          m_standalone = false;
          m_hiddenWithOwner = true;
          m_dlg->hide();
        }
        break;
      case QEvent::Show:
      case QEvent::WindowStateChange:
        // Shown or restored: the dialog follows once the owner's own showing is done, so that
        // the window manager has the owner before it gets the dialog that stands above it.
        if (m_hiddenWithOwner || m_standalone) QueueReshowAll();
        break;
      case QEvent::WindowActivate:
        // The blocked owner was made active (the program bringing it to the foreground, a
        // click): the keyboard and the top go to the newest dialog, whose answer comes first.
        QueueFocusNewest();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, e);
  }

 public:
  // The run's dialog when it is on the screen, else null.
  QDialog *ShownDialog() const { return m_dlg && !m_ended && m_dlg->isVisible() && !m_dlg->isMinimized() ? m_dlg.data() : nullptr; }

 private:
  QDialog *OlderShownOfOwner() const {
    const QList<ModalRun *> &runs = Runs();
    for (qsizetype i = runs.indexOf(const_cast<ModalRun *>(this)) - 1; i >= 0; --i)
      if (runs[i]->m_owner == m_owner)
        if (QDialog *d = runs[i]->ShownDialog()) return d;
    return nullptr;
  }

  bool OwnerOnScreen() const { return m_owner && m_owner->isVisible() && !m_owner->isMinimized(); }

  void Place() {
    PlaceAboveOwner(m_dlg, m_owner);
    // While the owner is not on the screen the dialog is nobody's: the window manager would
    // keep a window that is transient for a hidden or minimised one out of sight with it.
    if (m_standalone && m_dlg->windowHandle()) m_dlg->windowHandle()->setTransientParent(nullptr);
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
  bool m_reshowing = false;        // Reshow is showing the dialog
  QEventLoop *m_wait = nullptr;    // Exec waiting for the owner to come back
};

// Raises the newest run's dialog shown now (or a box Qt opened above it) and asks for the
// keyboard for it, unless a pop-up menu (the tray icon's) has it.
void FocusNewest() {
  if (QApplication::activePopupWidget()) return;
  for (qsizetype i = Runs().size() - 1; i >= 0; --i) {
    QDialog *dlg = Runs()[i]->ShownDialog();
    if (!dlg) continue;
    // A box Qt opened above it answers first.
    for (QDialog *box : dlg->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
      if (box->isWindow() && box->isVisible() && box->property(kFollowedBox).toBool()) dlg = box;
    if (QApplication::activeWindow() != dlg) {
      dlg->raise();
      dlg->activateWindow();
    }
    return;
  }
}

void QueueReshowAll() {
  static bool queued = false;
  if (queued) return;
  queued = true;
  QMetaObject::invokeMethod(qApp, [] {
    queued = false;
    // Oldest first; a run may end (and leave the list) while another one is shown.
    const QList<ModalRun *> runs = Runs();
    bool shown = false;
    for (ModalRun *r : runs)
      if (Runs().contains(r)) shown = r->Reshow() || shown;
    if (shown) FocusNewest();
  }, Qt::QueuedConnection);
}

void QueueFocusNewest() {
  static bool queued = false;
  if (queued) return;
  queued = true;
  QMetaObject::invokeMethod(qApp, [] {
    queued = false;
    FocusNewest();
  }, Qt::QueuedConnection);
}

// A modal box that Qt opens by itself inside one of its dialogs (the file dialog's "Directory
// not found", its overwrite and delete questions) runs its own exec(), out of our reach. It is
// made window modal as it shows, so that it blocks only the windows it belongs to, and it goes
// and comes with its owner: hidden as a widget only (QDialog's own hiding would end the box's
// exec and so answer it), shown again above the owner once the owner is back.
class ForeignBoxFollower : public QObject {
 public:
  ForeignBoxFollower(QDialog *box, QWidget *owner) : QObject(box), m_box(box), m_owner(owner) {
    owner->installEventFilter(this);
  }
  ~ForeignBoxFollower() override {
    if (m_owner) m_owner->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (watched != m_owner || !m_box) return QObject::eventFilter(watched, e);
    switch (e->type()) {
      case QEvent::Hide:
        if (!e->spontaneous() && m_box->isVisible()) {
          m_hidden = true;
          m_box->QWidget::setVisible(false);
        }
        break;
      case QEvent::Show:
      case QEvent::WindowStateChange:
        if (m_hidden) QMetaObject::invokeMethod(this, [this] { Reshow(); }, Qt::QueuedConnection);
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  void Reshow() {
    if (!m_box || !m_owner || !m_hidden || !m_owner->isVisible() || m_owner->isMinimized()) return;
    m_hidden = false;
    m_box->setWindowState(m_box->windowState() & ~Qt::WindowMinimized);
    // Owned by the owner's window as it is now. Its flags stay: changing them makes the window
    // anew through QDialog's hiding, which would answer the box.
    if (m_box->windowHandle() && m_owner->windowHandle()) m_box->windowHandle()->setTransientParent(m_owner->windowHandle());
    m_box->show();
    m_box->raise();
    m_box->activateWindow();
  }

  QPointer<QDialog> m_box;
  QPointer<QWidget> m_owner;
  bool m_hidden = false;
};

// Watches every window as it shows for modal boxes that no run of ours started.
class ForeignBoxWatch : public QObject {
 public:
  static void Install() {
    static ForeignBoxWatch *watch = nullptr;
    if (watch || !qApp) return;
    watch = new ForeignBoxWatch;
    watch->setParent(qApp);
    qApp->installEventFilter(watch);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *e) override {
    if (e->type() != QEvent::Show || e->spontaneous() || !watched->isWidgetType()) return false;
    auto *box = qobject_cast<QDialog *>(watched);
    if (!box || !box->isWindow() || !box->testAttribute(Qt::WA_ShowModal) || ModalRun::IsRun(box)) return false;
    QWidget *owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    if (!owner || box->property(kFollowedBox).toBool()) return false;
    // exec() made the native window application modal before this event; Qt takes the box into
    // its modal windows with the native window's modality as it shows it, after this event.
    if (box->windowModality() == Qt::ApplicationModal) MakeWindowModal(box);
    box->setProperty(kFollowedBox, true);
    new ForeignBoxFollower(box, owner);
    return false;
  }
};

}  // namespace

int ExecModal(QDialog &dlg, QWidget *owner) {
  ForeignBoxWatch::Install();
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
  for (ModalRun *run : Runs()) {
    if (!run->Owner() || std::find(going.begin(), going.end(), run->Owner()) == going.end()) continue;
    ending.emplace_back(run);
    if (run->Dialog()) going.push_back(run->Dialog());
  }
  for (auto it = ending.rbegin(); it != ending.rend(); ++it)
    if (*it) (*it)->EndAsCancelled();
}

}  // namespace fw
