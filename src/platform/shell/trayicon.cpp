#include "platform/shell/trayicon.h"

#include "platform/base/messaging.h"
#include "platform/framework/contrast.h"
#include "platform/shell/icons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <QPointer>
#include <QSystemTrayIcon>

#include <algorithm>
#include <map>
#include <utility>

namespace platform::shell {
namespace {

// The tray objects are children of the application object, so they go before it does even when
// an icon is never deleted; the table itself is never destroyed (it may outlive the application).
struct Icon {
  QPointer<QSystemTrayIcon> tray;
  TrayIconState state;
};

using Key = std::pair<HWND, UINT>;

std::map<Key, Icon> &Icons() {
  static auto *icons = new std::map<Key, Icon>;
  return *icons;
}

void PostClick(HWND hwnd, UINT id, UINT message, bool context) {
  if (message == 0) return;
  platform::PostMessage(hwnd, message, WPARAM(id), LPARAM(context ? WM_RBUTTONUP : WM_LBUTTONUP));
}

// Without a notification service the toolkit draws the balloon itself: a pale yellow tip whose
// labels take the application's text colour, light grey in a dark style and so unreadable on it.
// Its texts get the tip colour of the style when that reads on the balloon, else black or white;
// its close button lies flat on it and shows a cross in the same ink (the style's own cross is
// drawn for its button face, not for the balloon).
void MakeBalloonsReadable() {
  for (QWidget *w : QApplication::topLevelWidgets()) {
    if (!w->inherits("QBalloonTip")) continue;
    const QColor back = w->palette().color(QPalette::Window);
    const QColor ink = fw::ReadableOn(QApplication::palette().color(QPalette::ToolTipText), back, Qt::black);
    w->setStyleSheet(QStringLiteral("QLabel { color: %1; } QPushButton { background: transparent; border: none; }")
                         .arg(ink.name()));
    for (QPushButton *close : w->findChildren<QPushButton *>()) {
      const QSize size = close->iconSize();
      QPixmap cross(size);
      cross.fill(Qt::transparent);
      QPainter p(&cross);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(ink, std::max(1.5, size.width() / 7.0), Qt::SolidLine, Qt::RoundCap));
      const QRectF r = QRectF(cross.rect()).adjusted(size.width() * 0.25, size.height() * 0.25,
                                                    -size.width() * 0.25, -size.height() * 0.25);
      p.drawLine(r.topLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomLeft());
      p.end();
      close->setIcon(QIcon(cross));
    }
  }
}

void Apply(Icon &icon, const NOTIFYICONDATA &d) {
  if (d.uFlags & NIF_MESSAGE) icon.state.callbackMessage = d.uCallbackMessage;
  if (d.uFlags & NIF_ICON) {
    icon.state.iconResourceId = IconResourceId(d.hIcon);
    icon.tray->setIcon(IconFromHandle(d.hIcon));
  }
  if (d.uFlags & NIF_TIP) {
    icon.state.tip = d.szTip.left(128);
    icon.tray->setToolTip(icon.state.tip);
  }
  if (d.uFlags & NIF_INFO) {
    icon.state.balloonTitle = d.szInfoTitle.left(64);
    icon.state.balloonText = d.szInfo.left(256);
    icon.state.balloonFlags = d.dwInfoFlags;
    icon.state.balloonTimeout = d.uTimeout;
    if (!icon.state.balloonTitle.isEmpty() || !icon.state.balloonText.isEmpty()) {
      ++icon.state.balloonsShown;
      QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
      switch (d.dwInfoFlags & 0xF) {
        case NIIF_INFO: kind = QSystemTrayIcon::Information; break;
        case NIIF_WARNING: kind = QSystemTrayIcon::Warning; break;
        case NIIF_ERROR: kind = QSystemTrayIcon::Critical; break;
        default: break;
      }
      if (icon.tray->isVisible()) {
        icon.tray->showMessage(icon.state.balloonTitle, icon.state.balloonText, kind,
                               int(d.uTimeout));
        MakeBalloonsReadable();
      }
    }
    // An empty title and text remove the balloon; a tray host closes it at its time-out anyway.
  }
  if (!icon.tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() &&
      !icon.tray->icon().isNull())
    icon.tray->show();
  icon.state.visible = icon.tray->isVisible();
}

}  // namespace

BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA &data) {
  auto &icons = Icons();
  const Key key{data.hWnd, data.uID};
  auto it = icons.find(key);
  switch (message) {
    case NIM_ADD: {
      if (it != icons.end()) return FALSE;
      Icon icon;
      icon.tray = new QSystemTrayIcon(QCoreApplication::instance());
      const HWND hwnd = data.hWnd;
      const UINT id = data.uID;
      QObject::connect(icon.tray.data(), &QSystemTrayIcon::activated,
                       [hwnd, id](QSystemTrayIcon::ActivationReason reason) {
                         auto found = Icons().find({hwnd, id});
                         if (found == Icons().end()) return;
                         const UINT msg = found->second.state.callbackMessage;
                         // A second click soon after the first arrives as a double click; each
                         // click is a release of the button all the same.
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                           PostClick(hwnd, id, msg, false);
                         else if (reason == QSystemTrayIcon::Context)
                           PostClick(hwnd, id, msg, true);
                       });
      Icon &added = icons.emplace(key, std::move(icon)).first->second;
      Apply(added, data);
      return TRUE;
    }
    case NIM_MODIFY:
      if (it == icons.end() || !it->second.tray) return FALSE;
      Apply(it->second, data);
      return TRUE;
    case NIM_DELETE:
      if (it == icons.end()) return FALSE;
      delete it->second.tray.data();
      icons.erase(it);
      return TRUE;
    default:
      return FALSE;
  }
}

bool IsTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::optional<TrayIconState> GetTrayIconState(HWND hwnd, UINT id) {
  auto it = Icons().find({hwnd, id});
  if (it == Icons().end()) return std::nullopt;
  it->second.state.visible = it->second.tray && it->second.tray->isVisible();
  return it->second.state;
}

void SimulateTrayClick(HWND hwnd, UINT id, bool context) {
  auto it = Icons().find({hwnd, id});
  if (it == Icons().end()) return;
  PostClick(hwnd, id, it->second.state.callbackMessage, context);
}

}  // namespace platform::shell
