#pragma once
// The single-document template: one document, one frame, one view, made on the first File New or
// Open and reused afterwards. The template string (resource `resourceId`) gives, separated by
// "\n", the main window's title and the untitled document's title first.
#include "platform/base/wintypes.h"

#include <QString>

#include <functional>
#include <memory>

namespace fw {

class Document;
class FrameWnd;
class View;

class DocTemplate {
 public:
  virtual ~DocTemplate() = default;
  // Opens `path` (empty: a new empty document). Returns the document or nullptr on failure.
  virtual Document *OpenDocumentFile(const QString &path, BOOL makeVisible = TRUE) = 0;
  virtual Document *GetDocument() const = 0;
  UINT GetResourceId() const { return m_nIDResource; }
  // Field `index` of the template string (0 window title, 1 untitled title, ...).
  QString GetDocString(int index) const;

 protected:
  explicit DocTemplate(UINT resourceId) : m_nIDResource(resourceId) {}
  UINT m_nIDResource;
};

class SingleDocTemplate : public DocTemplate {
 public:
  using DocumentFactory = std::function<Document *()>;
  using FrameFactory = std::function<FrameWnd *()>;
  using ViewFactory = std::function<View *()>;
  SingleDocTemplate(UINT resourceId, DocumentFactory doc, FrameFactory frame, ViewFactory view);
  ~SingleDocTemplate() override;

  Document *OpenDocumentFile(const QString &path, BOOL makeVisible = TRUE) override;
  Document *GetDocument() const override { return m_pOnlyDoc.get(); }
  FrameWnd *GetFrame() const;
  // Sets the untitled title from the template string.
  void SetDefaultTitle(Document *doc) const;

 private:
  bool CreateFrameAndView();
  DocumentFactory m_makeDoc;
  FrameFactory m_makeFrame;
  ViewFactory m_makeView;
  std::unique_ptr<Document> m_pOnlyDoc;
  FrameWnd *m_pFrame = nullptr;  // owned by Qt (deleted on close); tracked through its handle
  HWND m_hFrame = nullptr;
};

}  // namespace fw
