#pragma once
// CVorlixDoc: the current recording as a document, that is the path of an MP4 file (or none).
// Saving, trimming and the document's commands come with the recording document.
#include "platform/framework/document.h"

class CVorlixDoc : public fw::Document {
 public:
  CVorlixDoc() = default;
  BOOL OnNewDocument() override;
  // Refuses a path that does not exist (message 35802); otherwise takes it as the document path.
  BOOL OnOpenDocument(const QString &path) override;
};
