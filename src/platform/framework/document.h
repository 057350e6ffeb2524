#pragma once
// The document of the single-document template: a command target with a path and a title. The
// program's document derives from it.
#include "platform/framework/cmdtarget.h"

#include <QString>

namespace fw {

class View;
class DocTemplate;

class Document : public CmdTarget {
 public:
  Document() = default;
  ~Document() override = default;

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

  View *GetFirstView() const { return m_pView; }
  DocTemplate *GetDocTemplate() const { return m_pTemplate; }
  void UpdateAllViews(View *sender);

 protected:
  QString m_strPathName;
  QString m_strTitle;
  BOOL m_bModified = FALSE;

 private:
  friend class DocTemplate;
  friend class View;
  friend class SingleDocTemplate;
  View *m_pView = nullptr;
  DocTemplate *m_pTemplate = nullptr;
};

}  // namespace fw
