#pragma once
// CPaneTimeline: the window inside the Timeline docking pane. A player toolbar across its top
// (Play or Pause, Stop, Start Point, End Point, Repeat, Full Screen, Mute or Unmute, a volume
// slider) and the timeline control under it. It forwards its commands to the view, mirrors the
// view's media (duration, frame rate, trim points) into the control in frames, shows the session
// volume and mute state, and takes its colours from the current style. Keys that reach it (or its
// children) go to the view.
//
// The object lives as long as the main frame: a language reload re-attaches the same object (the
// view keeps a pointer to it).
//
// User-interface thread only.
#include "document/timelinectrl.h"
#include "platform/framework/cmdtarget.h"
#include "platform/framework/wnd.h"

#include <QWidget>

class CVorlixView;
namespace fw {
class SliderCtrl;
class ToolBar;
}  // namespace fw

// The pane's toolbar and its commands.
constexpr UINT IDR_PANE_TIMELINE_TOOLBAR = 4001;
constexpr UINT ID_TIMELINE_PLAY = 32867;
constexpr UINT ID_TIMELINE_PAUSE = 32868;
constexpr UINT ID_TIMELINE_STOP = 32869;
constexpr UINT ID_TIMELINE_START_POINT = 32872;
constexpr UINT ID_TIMELINE_END_POINT = 32873;
constexpr UINT ID_TIMELINE_REPEAT = 32874;
constexpr UINT ID_TIMELINE_FULL_SCREEN = 32875;
constexpr UINT ID_TIMELINE_MUTE = 32876;
constexpr UINT ID_TIMELINE_UNMUTE = 32877;
constexpr UINT ID_TIMELINE_VOLUME = 32878;
// Controls by index (separators not counted).
constexpr int kTimelinePlayControl = 0;  // Play 32867 or Pause 32868
constexpr int kTimelinePauseControl = 1;  // hidden
constexpr int kTimelineMuteControl = 7;   // Mute 32876 or Unmute 32877
constexpr int kTimelineUnmuteControl = 8;  // hidden
constexpr int kTimelineVolumeControl = 9;

// The toolbar's icon size for a nominal 24 px at the screen's vertical DPI: S(24) rounded up to a
// multiple of 8, then 16, 24, 32 or 48 (40 becomes 32).
int TimelineIconSize(int dpiY);

class CPaneTimeline : public QWidget, public fw::Wnd, public fw::CmdTarget {
 public:
  explicit CPaneTimeline(QWidget *parent = nullptr);
  ~CPaneTimeline() override;

  // Mirrors the view's media into the control (nothing but an empty range without a view) and
  // shows the view's volume and mute state.
  void UpdateFromPlayer();
  // Slider at 0 when muted, else volume x 100; control 7 shows Unmute when muted, else Mute.
  void SetVolume(float volume, BOOL mute);
  // Colours of the control for the main frame's style (0 Black, 1 Silver, 2 Blue, 3 System).
  void UpdateThemeColors();
  // Texts again after a language reload (the controls keep their ids and states).
  void ReloadTexts();

  fw::ToolBar *GetToolBar() const { return m_wndToolBar; }
  fw::SliderCtrl *GetSlider() const { return m_pSlider; }

  CTimelineCtrl m_wndTimeline;
  fw::ToolBar *m_wndToolBar = nullptr;
  CVorlixView *m_pView = nullptr;
  SIZE m_sizePane{};  // preferred size, computed at creation; the frame's minimum size uses it

 protected:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void resizeEvent(QResizeEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;

 private:
  LRESULT OnCreateControl(LPARAM lParam);
  void OnVolumeChanged(int pos);
  void ForwardKeysFrom(QObject *o);
  void OnPlay();
  void OnPause();
  void OnStop();
  void OnStartPoint();
  void OnEndPoint();
  void OnRepeat();
  void OnFullScreen();
  void OnMute();
  void OnUpdatePlayerCommand(CCmdUI *pCmdUI);
  void OnUpdateFullScreen(CCmdUI *pCmdUI);
  void OnUpdateRepeat(CCmdUI *pCmdUI);
  bool CanPlay() const;
  fw::SliderCtrl *m_pSlider = nullptr;
};
