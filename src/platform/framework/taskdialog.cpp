/*
 * Builds and runs the task dialog as a QDialog on each DoModal call, unless a test hook set
 * through SetTaskDialogHook answers instead. DoModal lays out the icon, an enlarged main
 * instruction, the content label and a button box built from the TDCBF_ bits. It then records the
 * running dialog and a pointer to its local result, so EndDialog, Close and BringToFront can reach
 * it until ExecModal returns.
 */
#include "platform/framework/taskdialog.h"

#include "platform/base/messaging.h"
#include "platform/framework/contrast.h"
#include "platform/framework/dpi.h"
#include "platform/framework/modalrun.h"
#include "platform/framework/winapp.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace fw {

namespace {
TaskDialogHook g_hook;
}

// Returns the previous hook so a test can restore it; an empty hook lets DoModal show the real
// dialog.
TaskDialogHook SetTaskDialogHook(TaskDialogHook hook) {
  std::swap(g_hook, hook);
  return hook;
}

void TaskDialog::SetWarningIcon() {
  m_warning = true;
  m_icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

int TaskDialog::DoModal(QWidget *owner) {
  if (g_hook) return g_hook(*this);
  // Owned by the program's active window, as message boxes are.
  owner = GetSafeOwner(owner);
  QDialog dlg(owner);
  dlg.setObjectName(QStringLiteral("taskdialog"));
  dlg.setWindowTitle(m_title.isEmpty() ? platform::AppName() : m_title);
  auto *outer = new QVBoxLayout(&dlg);
  auto *row = new QHBoxLayout;
  if (!m_icon.isNull()) {
    auto *icon = new QLabel(&dlg);
    const int size = ScaleX(32);
    icon->setPixmap(m_icon.pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
  }
  auto *texts = new QVBoxLayout;
  auto *instruction = new QLabel(m_instruction, &dlg);
  QFont f = instruction->font();
  f.setPointSizeF(f.pointSizeF() * 1.25);
  instruction->setFont(f);
  // The main instruction in its dark blue where that reads on the dialog's face, else in the
  // style's link or window text colour (a dark style's face).
  const QPalette pal = dlg.palette();
  const QColor back = pal.color(QPalette::Window);
  QPalette ipal = instruction->palette();
  ipal.setColor(QPalette::WindowText,
                ReadableOn(QColor(0x00, 0x33, 0x99), back, ReadableOn(pal.color(QPalette::Link), back, pal.color(QPalette::WindowText))));
  instruction->setPalette(ipal);
  texts->addWidget(instruction);
  auto *content = new QLabel(&dlg);
  content->setObjectName(QStringLiteral("content"));
  content->setWordWrap(true);
  // Markup is interpreted only when hyperlinks are enabled; otherwise the content shows as plain
  // text, tags included, and cannot be clicked.
  content->setTextFormat(m_links ? Qt::RichText : Qt::PlainText);
  content->setText(m_content);
  // Qt opens no link itself; linkActivated hands each href to the virtual OnHyperlinkClicked.
  content->setOpenExternalLinks(false);
  content->setTextInteractionFlags(m_links ? Qt::TextBrowserInteraction : Qt::NoTextInteraction);
  QObject::connect(content, &QLabel::linkActivated, &dlg, [this](const QString &href) { OnHyperlinkClicked(href); });
  texts->addWidget(content);
  row->addLayout(texts, 1);
  outer->addLayout(row);
  auto *buttons = new QDialogButtonBox(&dlg);
  // Stays IDCANCEL unless a button or EndDialog sets it, so Esc, the close box, or a button row
  // with no bits set gives IDCANCEL.
  int result = platform::IDCANCEL;
  const struct {
    DWORD bit;
    QDialogButtonBox::StandardButton button;
    int id;
  } kButtons[] = {{TDCBF_OK_BUTTON, QDialogButtonBox::Ok, platform::IDOK},
                  {TDCBF_YES_BUTTON, QDialogButtonBox::Yes, platform::IDYES},
                  {TDCBF_NO_BUTTON, QDialogButtonBox::No, platform::IDNO},
                  {TDCBF_CANCEL_BUTTON, QDialogButtonBox::Cancel, platform::IDCANCEL}};
  for (const auto &b : kButtons) {
    if (!(m_buttons & b.bit)) continue;
    QPushButton *button = buttons->addButton(b.button);
    const int id = b.id;
    // result and dlg are captured by reference; both outlive the dialog because it runs and closes
    // within this function.
    QObject::connect(button, &QPushButton::clicked, &dlg, [&dlg, &result, id] {
      result = id;
      dlg.done(id);
    });
  }
  outer->addWidget(buttons);
  if (m_width > 0) dlg.setFixedWidth(ScaleX(m_width));
  // Set only for the span of ExecModal, so EndDialog and BringToFront do nothing before or after
  // it; m_running is a QPointer and goes null if the dialog is destroyed.
  m_running = &dlg;
  m_result = &result;
  ExecModal(dlg, owner);
  m_running = nullptr;
  m_result = nullptr;
  return result;
}

void TaskDialog::Close() { EndDialog(platform::IDCANCEL); }

void TaskDialog::EndDialog(int result) {
  if (!m_running) return;
  *m_result = result;
  m_running->done(result);
}

void TaskDialog::BringToFront() {
  if (!m_running || !m_running->isVisible()) return;
  m_running->raise();
  m_running->activateWindow();
}

}  // namespace fw
