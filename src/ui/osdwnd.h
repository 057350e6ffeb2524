#pragma once
// The on-screen display: one large outlined text in the middle of the work area, above every
// window and transparent to the mouse (the countdown "3", "2", "1", "GO" before a recording).
// The text is rendered into a premultiplied 32-bit bitmap and shown with per-pixel alpha; without
// a compositor the window's transparent parts show black, and the white outlined text stays
// readable on it. User-interface thread only.
#include "platform/framework/wnd.h"
#include "util/fastbitmap.h"
#include "util/outlinetext.h"

#include <QImage>
#include <QString>
#include <QWidget>

constexpr UINT_PTR IDT_OSD_HOLD = 1801;  // end of the hold time
constexpr UINT_PTR IDT_OSD_FADE = 1802;  // 10 ms fade step (never started with the frame's settings)

class COsdWnd : public QWidget, public fw::Wnd {
 public:
  COsdWnd();
  ~COsdWnd() override;

  // Creates the window: a popup named "OSD", tool window, click-through, topmost, owned by
  // `owner` (may be null), hidden.
  BOOL Create(QWidget *owner);
  // The main frame's text style: Arial bold 360 px, white-to-grey gradient, 1-pixel outline
  // 0xCF222222, shadow 1 pixel 0x2F000000, the default string format.
  void SetDefaultTextStyle();

  // Shows (or replaces) the text and restarts the hold time.
  void ShowText(const QString &text);
  void ShowText(const char16_t *text) { ShowText(text ? QString::fromUtf16(text) : QString()); }
  // Lays out and draws the text into the bitmap; the window keeps its previous picture when the
  // bitmap cannot be made.
  void Render();
  // Pushes the bitmap to the window at the current level.
  void UpdateLayered();
  // Drops the picture and hides the window.
  void HideNow();

  // What is on screen now: the last picture pushed, and the constant alpha it was pushed with
  // (tests, screenshots).
  const QImage &Picture() const { return m_picture; }
  int PictureAlpha() const { return m_nPictureAlpha; }

  QString m_strText;           // the text shown
  POINT m_ptPos{};             // window's top-left corner, screen (X root) coordinates
  SIZE m_size{};               // window size = text bitmap size
  int m_nLevel = 0;            // opacity in 1/256 steps, 0..0xFF00; constant alpha = level >> 8
  int m_nTargetLevel = 0;      // opacity a fade runs to
  int m_nStep = 0;             // opacity change per fade step
  int m_nHoldTime = 2000;      // ms a text stays before the display hides
  DWORD m_nFlags = 0x3A4FF;    // 0x100 opacity from the low byte, 0x200 keep until replaced,
                               // 0x2000 / 0x8000 centre horizontally / vertically
  DWORD m_nFadeIn = 100;       // bit 0x10000 switches a fade-in on
  DWORD m_nFadeOut = 200;      // bit 0x10000 switches a fade-out on
  COutlineText m_text;         // the text renderer
  CFastBitmap m_bitmap;        // the rendered text, premultiplied BGRA
  int m_nState = 0;            // 0 hidden, 1 fading in, 2 shown, 3 fading out

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  int FullLevel() const;
  // Makes the picture the X window's own background, so that the server shows it from the
  // moment the window maps (before the first paint); X11 only, nothing elsewhere.
  void SetNativeBackground();
  QImage m_picture;
  int m_nPictureAlpha = 0;
};
