#pragma once
// The view of the single-document template: the frame's central widget, a window (fw::Wnd) and a
// command target that comes first in command routing.
#include "platform/framework/cmdtarget.h"
#include "platform/framework/wnd.h"

#include <QWidget>

namespace fw {

class Document;
class FrameWnd;

class View : public QWidget, public Wnd, public CmdTarget {
 public:
  explicit View(QWidget *parent = nullptr) : QWidget(parent), Wnd(this) {}
  ~View() override;

  Document *GetDocument() const { return m_pDocument; }
  FrameWnd *GetParentFrame() const;

  // After the template opened or renewed the document.
  virtual void OnInitialUpdate() { OnUpdate(nullptr); }
  virtual void OnUpdate(View * /*sender*/) { update(); }

 private:
  friend class SingleDocTemplate;
  friend class Document;
  Document *m_pDocument = nullptr;
};

}  // namespace fw
