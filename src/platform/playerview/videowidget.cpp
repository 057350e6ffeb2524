/*
 * Shows a media player's video in a child widget that covers its parent's client area and follows
 * the parent's resizes through an event filter. Player threads hand frames to SetFrame under
 * m_lock. A queued call then repaints on the UI thread and emits framePresented. WidgetPresenter
 * wraps a widget as the presenter the player core draws through, and Close queues the widget's
 * deletion and drops the pointer, so later Present and Update calls do nothing. The creation
 * functions build the widget, its presenter and the player in that order.
 */
#include "platform/playerview/videowidget.h"

#include "platform/framework/wnd.h"
#include "platform/media/picturefit.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace platform::media {

VideoWidget::VideoWidget(QWidget *parent) : QWidget(parent) {
  // paintEvent fills its whole rect black before drawing, so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks go to the window underneath
  if (parent) {
    parent->installEventFilter(this);
    setGeometry(parent->contentsRect());  // the client area: inside any border the parent draws
  }
  // Seeds the size AreaSize reports to other threads before any resize event arrives.
  m_area = size();
  show();
}

VideoWidget::~VideoWidget() = default;

void VideoWidget::SetFrame(const QImage &frame, LONGLONG pts) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_frame = frame;
    m_pts = pts;
    m_frames++;
  }
  // The lambda runs later on the widget's thread, so update and the signal happen there; the
  // QPointer skips both if the widget was deleted in between.
  QPointer<VideoWidget> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, pts] {
        if (!self) return;
        self->update();
        emit self->framePresented(pts);
      },
      Qt::QueuedConnection);
}

QSize VideoWidget::AreaSize() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_area;
}
QImage VideoWidget::LastFrame() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_frame;
}
LONGLONG VideoWidget::LastPts() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_pts;
}
long VideoWidget::FramesShown() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_frames;
}

void VideoWidget::paintEvent(QPaintEvent *) {
  QImage frame;
  {
    std::lock_guard<std::mutex> g(m_lock);
    frame = m_frame;
  }
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (frame.isNull()) return;
  const QSize s = FitPictureToArea(frame.size(), size());
  // Centres the fitted picture: if the fit gives 800x450 in an 800x600 widget, the target starts
  // at (0, 75).
  QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
  // An unscaled frame is copied as is; only a resized one pays for smooth filtering.
  if (s == frame.size()) p.drawImage(target.topLeft(), frame);
  else {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame);
  }
}

void VideoWidget::resizeEvent(QResizeEvent *) {
  std::lock_guard<std::mutex> g(m_lock);
  m_area = size();
}

bool VideoWidget::eventFilter(QObject *watched, QEvent *event) {
  // Returning false lets the parent still handle its own resize.
  if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->contentsRect());
  return false;
}

namespace {

class WidgetPresenter final : public VideoPresenter {
 public:
  explicit WidgetPresenter(VideoWidget *w) : m_widget(w) {}
  ~WidgetPresenter() override { Close(); }
  void Present(const QImage &frame, LONGLONG pts) override {
    // Holding m_lock here and in Close means a frame is either handed over before Close clears the
    // pointer or dropped after it.
    std::lock_guard<std::mutex> g(m_lock);
    if (m_widget) m_widget->SetFrame(frame, pts);
  }
  QSize TargetSize() const override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_widget ? m_widget->AreaSize() : QSize();
  }
  void Update() override {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_widget) QMetaObject::invokeMethod(m_widget, [w = QPointer<VideoWidget>(m_widget)] { if (w) w->update(); }, Qt::QueuedConnection);
  }
  void Close() override {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_widget) {
      // The player's threads are gone by now; the widget goes with the next event-loop turn.
      QMetaObject::invokeMethod(m_widget, [w = QPointer<VideoWidget>(m_widget)] { if (w) w->deleteLater(); }, Qt::QueuedConnection);
      m_widget = nullptr;
    }
  }

 private:
  mutable std::mutex m_lock;
  VideoWidget *m_widget;  // owned by its parent window; only touched through queued calls
};

}  // namespace

std::shared_ptr<VideoPresenter> CreateWidgetPresenter(VideoWidget *widget) {
  return std::make_shared<WidgetPresenter>(widget);
}

HRESULT CreateMediaPlayerOnWidget(QWidget *parent, IMFPMediaPlayerCallback *callback, IMFPMediaPlayer **pp,
                                  VideoWidget **widget) {
  if (!pp) return E_POINTER;
  if (!parent) return E_INVALIDARG;
  auto *w = new VideoWidget(parent);
  HRESULT hr = CreateMediaPlayerCore(callback, std::make_shared<WidgetPresenter>(w), pp);
  if (FAILED(hr)) {
    delete w;
    return hr;
  }
  // The widget is only reported once the player exists.
  if (widget) *widget = w;
  return S_OK;
}

HRESULT MFPCreateMediaPlayer(const QString &url, BOOL fStartPlayback, DWORD, IMFPMediaPlayerCallback *callback,
                             HWND video, IMFPMediaPlayer **pp) {
  if (!pp) return E_POINTER;
  QWidget *parent = fw::WidgetFromHandle(video);
  if (!parent) return E_INVALIDARG;
  HRESULT hr = CreateMediaPlayerOnWidget(parent, callback, pp);
  // A failure or an empty url returns here with just the player made.
  if (FAILED(hr) || url.isEmpty()) return hr;
  (void)fStartPlayback;  // the item is created; the caller sets and starts it from the callback
  return (*pp)->CreateMediaItemFromURL(url, FALSE, 0, nullptr);
}

}  // namespace platform::media
