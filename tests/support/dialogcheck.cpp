#include "support/dialogcheck.h"

#include "platform/framework/combobox.h"
#include "platform/framework/control.h"
#include "platform/framework/linkctrl.h"
#include "platform/framework/static.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

namespace vorlix::test {

std::vector<std::string> ClippedTexts(const QWidget *dialog) {
  std::vector<std::string> out;
  for (const QWidget *w : dialog->findChildren<const QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (w->isHidden()) continue;
    const QFontMetrics fm = w->fontMetrics();
    QString text;
    bool clipped = false;
    if (auto *label = qobject_cast<const QLabel *>(w)) {
      text = label->text();
      if (text.isEmpty() || !label->pixmap().isNull()) continue;
      const QString shown = label->buddy() ? fw::StripMnemonic(text) : text;
      if (label->wordWrap()) {
        const QRect need = fm.boundingRect(QRect(0, 0, label->contentsRect().width(), 100000),
                                           Qt::TextWordWrap | int(label->alignment()), shown);
        clipped = need.height() > label->contentsRect().height() || need.width() > label->contentsRect().width();
      } else {
        clipped = fm.horizontalAdvance(shown) > label->contentsRect().width() || fm.height() > label->height();
      }
    } else if (auto *b = qobject_cast<const QAbstractButton *>(w)) {
      text = fw::StripMnemonic(b->text());
      if (text.isEmpty()) continue;
      int need = fm.horizontalAdvance(text);
      if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
        const bool radio = qobject_cast<const QRadioButton *>(w) != nullptr;
        need += w->style()->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w) +
                w->style()->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
      } else {
        need += 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) / 2 + 4;
      }
      clipped = need > w->width() || fm.height() > w->height();
    } else if (auto *g = qobject_cast<const QGroupBox *>(w)) {
      text = fw::StripMnemonic(g->title());
      clipped = fm.horizontalAdvance(text) + 12 > g->width();
    } else if (auto *e = qobject_cast<const QLineEdit *>(w)) {
      text = e->text();
      clipped = fm.height() > e->height() - 2;  // a line of text fits the box
    } else if (auto *c = qobject_cast<const QComboBox *>(w)) {
      text = c->currentText();
      clipped = fm.height() > c->height() - 2;
    } else {
      continue;
    }
    if (clipped)
      out.push_back(std::to_string(fw::ControlIdOf(w)) + ": " + text.toStdString() + " (" + std::to_string(w->width()) +
                    "x" + std::to_string(w->height()) + ")");
  }
  return out;
}

}  // namespace vorlix::test
