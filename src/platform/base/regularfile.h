#pragma once
// Reading a whole file that the program keeps for itself (its settings, a language file) when its
// name may stand for something that is no file at all: a FIFO (opening it would wait for a
// writer forever), a device or a link to one (/dev/zero never ends), or a file far larger than
// the program ever writes. Any thread.
#include <QByteArray>
#include <QString>

namespace platform {

enum class ReadFileResult {
  Ok,
  Missing,     // nothing of that name (or a dangling link)
  NotRegular,  // a folder, FIFO, socket or device, also behind links
  TooLarge,    // more than the caller's limit, also when it grew while being read
  Failed,      // could not be opened or read; see the error text
};

// Reads the file at path (links followed) into *out when it is a regular file of at most maxBytes.
// Nothing that is not a regular file is ever opened for reading blocked: the type is looked at
// before opening, the open does not wait, and the opened descriptor is looked at again, so a
// name swapped for a FIFO or device in between is still refused. Time and memory linear in the
// file's size, never more than maxBytes + 1 bytes read. *error (when given) says why on failure.
ReadFileResult ReadRegularFile(const QString &path, qint64 maxBytes, QByteArray *out, QString *error = nullptr);

}  // namespace platform
