#pragma once
// Checks on dialogs built from templates, for every test that builds one.
#include <string>
#include <vector>

class QWidget;

namespace vorlix::test {
// Every control of `dialog` whose text does not fit its rectangle at the current font and DPI
// (labels that need more lines than their height, buttons, check boxes, group boxes and edits
// whose text is wider or taller than they are), as "id: text" lines; empty when all fit.
std::vector<std::string> ClippedTexts(const QWidget *dialog);
}  // namespace vorlix::test
