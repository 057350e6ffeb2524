#pragma once
// The colour dialog: Qt's own (never the platform's) colour dialog, opened on an initial colour
// with the caller's sixteen custom colours, which are copied back when it closes (also when the
// user cancels: custom colours edited before cancelling stay edited, as the system dialog does).
//
// Qt keeps custom colours of its dialog in the user's "QtProject" settings, shared by every Qt
// program. This dialog neither reads nor writes them: while it runs, Qt's user settings point at a
// private temporary folder that is removed afterwards, so the caller's array is the only store.
//
// User-interface thread only. DoModal runs a nested event loop.
#include "platform/base/wintypes.h"

#include <functional>

class QColorDialog;
class QWidget;

namespace fw {

constexpr DWORD CC_RGBINIT = 0x0001;
constexpr DWORD CC_FULLOPEN = 0x0002;

class ColorDialog {
 public:
  // `customColors` (may be null) points at 16 COLORREFs, read when the dialog opens and written
  // back when it closes.
  explicit ColorDialog(COLORREF initial = 0, DWORD flags = CC_RGBINIT | CC_FULLOPEN, QWidget *parent = nullptr,
                       COLORREF *customColors = nullptr);
  virtual ~ColorDialog() = default;

  // IDOK when the user chose a colour, IDCANCEL otherwise.
  int DoModal();
  // The chosen colour after IDOK; the initial colour before.
  COLORREF GetColor() const { return m_color; }

  COLORREF m_initial;
  DWORD m_flags;
  QWidget *m_parent;
  COLORREF *m_customColors;

 private:
  COLORREF m_color;
};

// Tests: called instead of running the dialog, with the prepared dialog (initial colour and
// custom colours set, not shown); the hook may change it (setCurrentColor, setCustomColor) and
// returns IDOK or IDCANCEL. The previous hook is returned.
using ColorDialogHook = std::function<int(QColorDialog &dialog)>;
ColorDialogHook SetColorDialogHook(ColorDialogHook hook);

}  // namespace fw
