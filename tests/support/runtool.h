#pragma once
// Running an outside tool (xdotool, pactl, the program itself) to its end from a test.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vorlix::test {
// Runs program with args and returns its standard output, trimmed; empty when it did not end
// within timeoutMs (it is killed then).
QString RunTool(const QString &program, const QStringList &args, int timeoutMs = 20000);
// Writes an executable shell script at path: "#!/bin/sh", then body. False when it could not.
bool WriteShellScript(const QString &path, const QByteArray &body);
}  // namespace vorlix::test
