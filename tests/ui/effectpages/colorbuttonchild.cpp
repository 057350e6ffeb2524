// A process of its own for the colour-button test: a swatch's colour dialog opens, the custom
// colours it offers are printed ("offered" and 16 RRGGBB values), the user adds a custom colour
// 112233 and confirms 445566, the swatch's colour is printed ("chosen"), and the process ends
// as the program does (the application object destroyed at the end of main).
#include "ui/colorbutton.h"

#include <QApplication>
#include <QColorDialog>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  auto *swatch = new CColorButton;
  swatch->m_crColor = RGB(0x80, 0x80, 0x80);
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *dlg = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible()) return;
    poll.stop();
    std::printf("offered");
    for (int i = 0; i < 16; ++i) std::printf(" %06X", QColorDialog::customColor(i).rgb() & 0xFFFFFFu);
    std::printf("\n");
    QColorDialog::setCustomColor(0, QColor(0x11, 0x22, 0x33));
    dlg->setCurrentColor(QColor(0x44, 0x55, 0x66));
    dlg->accept();
  });
  poll.start();
  const BOOL ok = swatch->ChooseColor();
  const COLORREF c = swatch->m_crColor;
  std::printf("chosen %d %02X%02X%02X\n", int(ok), GetRValue(c), GetGValue(c), GetBValue(c));
  delete swatch;
  return 0;
}
