#include "ui/hkerrordlg.h"

#include "app/options.h"
#include "app/vorlixapp.h"
#include "platform/base/resstrings.h"
#include "platform/framework/modalrun.h"
#include "platform/framework/resources.h"
#include "ui/hotkeyname.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Texts of dialog template 171, from the resource manager (a language file may replace them).
QString DialogText(UINT controlId) {
  if (controlId == 0) return fw::ResourceManager::DialogCaption(IDD_HKERROR);
  return fw::ResourceManager::DialogText(IDD_HKERROR, controlId);
}

int ScaleX(int px) {
  const QScreen *s = QGuiApplication::primaryScreen();
  const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
  return dpi > 96.0 ? int(px * dpi / 96.0 + 0.5) : px;
}

}  // namespace

CHkErrorDlg::CHkErrorDlg(QWidget *parent) : QDialog(parent) {
  setWindowTitle(DialogText(0));
  m_icon = new QLabel(this);
  m_text = new QLabel(DialogText(IDC_HKERROR_TEXT), this);
  m_text->setWordWrap(true);
  m_list = new QTreeWidget(this);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setColumnCount(2);
  m_check = new QCheckBox(DialogText(IDC_HKERROR_DONTSHOW), this);
  auto *buttons = new QDialogButtonBox(this);
  QPushButton *ok = buttons->addButton(DialogText(1), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_check, &QCheckBox::clicked, this, [this] { OnDontShowAgain(); });

  auto *top = new QHBoxLayout;
  top->addWidget(m_icon, 0, Qt::AlignTop);
  top->addWidget(m_text, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_list);
  layout->addWidget(m_check);
  layout->addWidget(buttons);
  resize(ScaleX(400), sizeHint().height());
  OnInitDialog();
}

CHkErrorDlg::~CHkErrorDlg() = default;

namespace {
CHkErrorDlg::ModalHook &Hook() {
  static CHkErrorDlg::ModalHook hook;
  return hook;
}
}  // namespace

CHkErrorDlg::ModalHook CHkErrorDlg::SetModalHookForTest(ModalHook hook) {
  ModalHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

int CHkErrorDlg::DoModal() {
  // The program's active window owns it (Preferences after an Apply, else the main window).
  return Hook() ? Hook()(*this) : fw::ExecModal(*this, fw::GetSafeOwner(parentWidget()));
}

BOOL CHkErrorDlg::OnInitDialog() {
  const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
  m_icon->setPixmap(warning.pixmap(32, 32));

  m_list->clear();
  // The list's client width as it will be on screen: lay the dialog out at its size now, and let
  // the list place its viewport (a hidden widget gets its resize only when shown).
  if (layout()) layout()->activate();
  auto fitViewport = [this] {
    QResizeEvent resize(m_list->size(), m_list->size());
    QCoreApplication::sendEvent(m_list, &resize);
  };
  fitViewport();
  const int col0 = ScaleX(140);
  m_list->setHeaderLabels({platform::LoadResString(8091), platform::LoadResString(8090)});
  m_list->header()->setStretchLastSection(false);
  m_list->setColumnWidth(0, col0);
  m_list->setColumnWidth(1, std::max(0, m_list->viewport()->width() - col0));

  const UINT words[3] = {theApp.m_nRecordHK, theApp.m_nHideHK, theApp.m_nWebcamHK};
  for (int i = 0; i < 3; ++i) {
    if (!(words[i] & HOTKEY_FAILED)) continue;
    QString name;
    GetHotkeyName(LOBYTE(words[i]), HIBYTE(words[i]), name);
    auto *row = new QTreeWidgetItem(m_list);
    row->setText(0, platform::LoadResString(8000 + UINT(i)));
    row->setText(1, name);
  }
  // Now that the rows are in (a scroll bar may have taken room), fit the second column again.
  fitViewport();
  m_list->setColumnWidth(1, std::max(0, m_list->viewport()->width() - col0));
  return TRUE;
}

void CHkErrorDlg::OnDontShowAgain() {
  if (m_check->isChecked())
    theApp.m_nFlags |= OPT_NOHOTKEYWARNING;
  else
    theApp.m_nFlags &= ~OPT_NOHOTKEYWARNING;
}
