#pragma once
// Helpers shared by the tests. Every test process runs with HOME and XDG_CONFIG_HOME set to a
// private temporary folder (see testmain.cpp).
#include <string>

namespace vorlix::test {
// The private HOME of this test process.
const std::string &TestHome();
// Creates the QApplication on first use (main thread only) and returns it; gui tests call this.
void EnsureGuiApp();
// Folder where tests keep pictures and files for people to look at (VORLIX_ARTIFACT_DIR, by
// default build/test-artifacts); created on demand.
std::string ArtifactDir();
// True when the environment has what the label needs; tests skip themselves otherwise.
bool HaveDisplay();
bool HavePulse();
}  // namespace vorlix::test
