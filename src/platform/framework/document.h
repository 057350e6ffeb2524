#pragma once
// The document of the single-document template: a command target with a path and a title. The
// program's document derives from it.
#include "platform/framework/cmdtarget.h"

#include <QString>

#include <functional>
#include <vector>

namespace fw {

class View;
class DocTemplate;
class DocumentWatch;

class Document : public CmdTarget {
 public:
  Document() = default;
  ~Document() override;

  // A new, empty document: DeleteContents, no path, the template's untitled title. TRUE = ok.
  virtual BOOL OnNewDocument();
  // Opens `path` as the document. The base empties the contents and takes the path (adding it to
  // the recent files). FALSE leaves the old document as it was.
  virtual BOOL OnOpenDocument(const QString &path);
  virtual void DeleteContents() {}
  // Saving. DoFileSave is the framework's Save: Save As (DoSave without a name) when the file is
  // read-only (no write bit) or gone, else DoSave under the document's own path. DoSave with a
  // name saves there through OnSaveDocument; without one the program asks for a name (the base
  // cannot, and returns FALSE). OnSaveDocument writes nothing in the base.
  BOOL DoFileSave();
  virtual BOOL DoSave(const QString *name);
  virtual BOOL OnSaveDocument(const QString &name) {
    (void)name;
    return TRUE;
  }
  virtual BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

  const QString &GetPathName() const { return m_strPathName; }
  // Sets the path and the title (the file's name); with addToMRU the path goes to the top of the
  // application's recent files.
  virtual void SetPathName(const QString &path, BOOL addToMRU = TRUE);
  void ClearPathName() { m_strPathName.clear(); }
  const QString &GetTitle() const { return m_strTitle; }
  virtual void SetTitle(const QString &title);

  // Counts the documents this object has stood for: it changes whenever a new document or
  // another file takes the place of the one before (the single-document object is reused).
  quint64 Generation() const { return m_nGeneration; }

  View *GetFirstView() const { return m_pView; }
  DocTemplate *GetDocTemplate() const { return m_pTemplate; }
  void UpdateAllViews(View *sender);

 protected:
  // The document goes: a new one or another file takes its place. Every DocumentWatch on it is
  // told. The bases of OnNewDocument and OnOpenDocument call it; an override that does not call
  // its base calls it once it has decided to open.
  void DocumentGoes();

  QString m_strPathName;
  QString m_strTitle;
  BOOL m_bModified = FALSE;

 private:
  friend class DocumentWatch;
  quint64 m_nGeneration = 0;
  std::vector<DocumentWatch *> m_watches;
  friend class DocTemplate;
  friend class View;
  friend class SingleDocTemplate;
  View *m_pView = nullptr;
  DocTemplate *m_pTemplate = nullptr;
};

// Something shown about one document (a question about its file, a Save As dialog for it) that
// must go when the document goes: `onGone` runs once, on the user-interface thread, when a new
// document or another file takes the document's place or the document object is destroyed. It
// may close a dialog; it must not destroy the watch. Gone() says afterwards whether it went, so
// that an answer given meanwhile (a nested loop ran) is not applied to the document that came.
// User-interface thread only.
class DocumentWatch {
 public:
  DocumentWatch(Document *doc, std::function<void()> onGone = {});
  ~DocumentWatch();
  DocumentWatch(const DocumentWatch &) = delete;
  DocumentWatch &operator=(const DocumentWatch &) = delete;

  bool Gone() const { return m_bGone; }
  // The document object (the single document is reused for the next one) while it exists.
  Document *GetDocumentObject() const { return m_bDestroyed ? nullptr : m_pDoc; }

 private:
  friend class Document;
  // The document went (or its object is destroyed): detaches and runs onGone once.
  void Notify(bool destroyed);
  Document *m_pDoc;
  std::function<void()> m_onGone;
  bool m_bGone = false;
  bool m_bDestroyed = false;
};

}  // namespace fw
