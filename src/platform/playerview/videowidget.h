#pragma once
// The media player on a window: MFPCreateMediaPlayer makes a player whose video shows in a child
// widget that covers the given window, scaled to fit with black bars (none when the window has
// the picture's shape to within a pixel: platform/media/picturefit.h), and that is removed when
// the player shuts down. UI thread only.
#include "platform/media/mfplay.h"

#include <QWidget>

#include <memory>
#include <mutex>

namespace platform::media {

// Shows the latest presented frame. The frame is handed over under a lock by the player's
// threads; painting happens on the UI thread.
class VideoWidget : public QWidget {
  Q_OBJECT
 public:
  explicit VideoWidget(QWidget *parent);
  ~VideoWidget() override;

  // Any thread.
  void SetFrame(const QImage &frame, LONGLONG pts100ns);
  QSize AreaSize() const;
  // UI thread: the last frame and its time (-1 before the first).
  QImage LastFrame() const;
  LONGLONG LastPts() const;
  long FramesShown() const;

 signals:
  void framePresented(qint64 pts100ns);

 protected:
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  mutable std::mutex m_lock;
  QImage m_frame;
  LONGLONG m_pts = -1;
  QSize m_area;
  long m_frames = 0;
};

// A presenter that hands frames to `widget` (any thread) and deletes the widget on Close.
std::shared_ptr<VideoPresenter> CreateWidgetPresenter(VideoWidget *widget);

// Makes the widget on `video` (a window handle of the framework) and the player. url may be empty.
// E_INVALIDARG when the handle names no live window.
HRESULT MFPCreateMediaPlayer(const QString &url, BOOL fStartPlayback, DWORD creationOptions,
                             IMFPMediaPlayerCallback *callback, HWND video, IMFPMediaPlayer **ppMediaPlayer);
// The same on a widget directly; *widget receives the video widget (owned by `parent`).
HRESULT CreateMediaPlayerOnWidget(QWidget *parent, IMFPMediaPlayerCallback *callback,
                                  IMFPMediaPlayer **ppMediaPlayer, VideoWidget **widget = nullptr);

}  // namespace platform::media
