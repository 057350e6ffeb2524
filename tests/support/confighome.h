#pragma once
// A per-user store of its own for each test: XDG_CONFIG_HOME moved to a fresh folder named after
// the running test, and put back afterwards.
#include <QString>

namespace vorlix::test {
// Creates TestHome()/cfg-<test name>, points XDG_CONFIG_HOME at it and returns it.
QString UseOwnConfigHome();
// Points XDG_CONFIG_HOME back at the process's own folder (TestHome()/.config).
void RestoreConfigHome();
}  // namespace vorlix::test
