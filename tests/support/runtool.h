#pragma once
// Running an outside tool (xdotool, pactl, the program itself) to its end from a test.
#include <QString>
#include <QStringList>

namespace vorlix::test {
// Runs program with args and returns its standard output, trimmed; empty when it did not end
// within timeoutMs (it is killed then).
QString RunTool(const QString &program, const QStringList &args, int timeoutMs = 20000);
}  // namespace vorlix::test
