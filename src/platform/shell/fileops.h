#pragma once
// File operations of the shell stand-in that saving and discarding recordings need: file identity,
// a move that never replaces, the freedesktop trash and showing a file in its folder.
// Any thread, except ShowInFolder (user-interface thread).
#include "platform/base/hresult.h"

#include <QString>

#include <functional>

#include <sys/types.h>

namespace platform::shell {

// A file's identity: two names are one file exactly when device and inode agree (symlinks and
// "./" spellings included; "Clip.mp4" and "clip.mp4" are two files).
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
};
// False when the file cannot be reached (symlinks are followed).
bool GetFileIdentity(const QString &path, FileIdentity *id);
// True when both names reach one existing file.
bool IsSameFile(const QString &a, const QString &b);
// True when both are one name, however spelled: the same cleaned absolute path, the same file name
// in one folder (by the folder's identity: a symlinked folder, a bind mount), or one existing
// file. Holds while the file itself is missing or replaced (a rewrite renamed over it), as long
// as its folder is there.
bool IsSameName(const QString &a, const QString &b);
// True when the name exists at all (a dangling symlink counts: it is never written over).
bool NameExists(const QString &path);
// Read-only: the file has no write bit in its mode (what a file manager shows as read-only).
bool IsReadOnlyFile(const QString &path);

// Moves a file to a new name and fails when that name exists, like the system's plain move:
// renameat2(RENAME_NOREPLACE); across file systems an exclusive copy (O_EXCL), then the source is
// unlinked. HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when the name exists, the errno's HRESULT
// otherwise; on failure the source is untouched and no partial target is left.
HRESULT MoveFileNoReplace(const QString &from, const QString &to);

// Moves a file into the user's freedesktop trash ($XDG_DATA_HOME/Trash, created first) with its
// .trashinfo. Succeeds only when the file really is in a trash "files" folder afterwards.
HRESULT MoveToTrash(const QString &path);

// Shows the file selected in the desktop's file manager (D-Bus org.freedesktop.FileManager1
// ShowItems), or opens its folder with the desktop's opener when no file manager answers. The
// path goes as a file URL argument, never through a shell.
void ShowInFolder(const QString &path);

// Opens the folder in the desktop's file manager (D-Bus org.freedesktop.FileManager1 ShowFolders,
// else the desktop's opener). The path goes as a file URL argument, never through a shell; only
// local folders. FALSE when the folder does not exist or nothing could open it.
bool OpenFolder(const QString &path);
// Tests: called instead of opening the folder (with its absolute path); an empty function
// restores the real opener. Returns the previous one.
std::function<bool(const QString &)> SetFolderOpenerForTesting(std::function<bool(const QString &)> opener);

}  // namespace platform::shell
