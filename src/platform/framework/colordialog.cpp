#include "platform/framework/colordialog.h"

#include "platform/base/messaging.h"
#include "platform/framework/modalrun.h"
#include "platform/framework/syscolors.h"
#include "platform/framework/winapp.h"

#include <QColorDialog>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace fw {
namespace {

ColorDialogHook &Hook() {
  static ColorDialogHook hook;
  return hook;
}

// Points Qt's user-scope settings at a private folder for its lifetime. Qt's colour dialog reads
// its custom colours there the first time it is used and writes them there when a dialog is
// destroyed, so neither touches the user's real settings.
class PrivateQtSettings {
 public:
  PrivateQtSettings() {
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, m_dir.path());
  }
  ~PrivateQtSettings() {
    // Qt's own default for the user scope on this platform.
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, home);
  }

 private:
  QTemporaryDir m_dir;
};

}  // namespace

ColorDialogHook SetColorDialogHook(ColorDialogHook hook) {
  ColorDialogHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

ColorDialog::ColorDialog(COLORREF initial, DWORD flags, QWidget *parent, COLORREF *customColors)
    : m_initial(initial), m_flags(flags), m_parent(parent), m_customColors(customColors), m_color(initial) {}

int ColorDialog::DoModal() {
  PrivateQtSettings privateSettings;  // outlives the dialog: its destructor writes the colours
  if (m_customColors)
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, ToQColor(m_customColors[i]));
  int result = platform::IDCANCEL;
  // On the heap: a parent destroyed while the dialog runs takes the dialog along.
  QPointer<QColorDialog> dialog = new QColorDialog(m_parent);
  dialog->setOption(QColorDialog::DontUseNativeDialog);
  // Qt's dialog always shows the custom-colour part (CC_FULLOPEN); without CC_RGBINIT the
  // system's dialog starts on black.
  dialog->setCurrentColor((m_flags & CC_RGBINIT) ? ToQColor(m_initial) : QColor(Qt::black));
  if (Hook()) {
    result = Hook()(*dialog);
  } else {
    result = ExecModal(*dialog, GetSafeOwner(m_parent)) == QDialog::Accepted && dialog ? platform::IDOK : platform::IDCANCEL;
  }
  if (result == platform::IDOK) m_color = ToColorRef(dialog->currentColor());
  if (m_customColors)
    for (int i = 0; i < 16; ++i) m_customColors[i] = ToColorRef(QColorDialog::customColor(i));
  delete dialog.data();  // still inside the private settings: its destructor writes them there
  return result == platform::IDOK ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace fw
