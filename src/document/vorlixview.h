#pragma once
// CVorlixView: the main window's central area, where the live preview and playback will show.
// For now a blank area in the frame's background colour.
#include "platform/framework/view.h"

class CVorlixView : public fw::View {
 public:
  // View states: 0 idle, 1 live preview, 2 file playback, 3 recording, 4 saving.
  enum { STATE_IDLE = 0, STATE_PREVIEW = 1, STATE_PLAYBACK = 2, STATE_RECORDING = 3, STATE_SAVING = 4 };
  CVorlixView();
  int m_nState = STATE_IDLE;

 protected:
  void paintEvent(QPaintEvent *e) override;
};
