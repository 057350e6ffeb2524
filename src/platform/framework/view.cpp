/*
 * Clears the document's back-pointer on destruction only while it still names this view, and finds
 * the nearest enclosing frame by walking up the parent widgets.
 */
#include "platform/framework/view.h"

#include "platform/framework/document.h"
#include "platform/framework/framewnd.h"

namespace fw {

View::~View() {
  if (m_pDocument && m_pDocument->m_pView == this) m_pDocument->m_pView = nullptr;
  DetachHandle();
}

FrameWnd *View::GetParentFrame() const {
  for (QWidget *w = parentWidget(); w; w = w->parentWidget())
    if (auto *f = dynamic_cast<FrameWnd *>(w)) return f;
  return nullptr;
}

}  // namespace fw
