#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The texts of the replacement scripts, kept apart from writing and starting them so that
// both can be checked byte for byte on any platform. Paths are given with "/" separators.

// "updater.bat": CRLF lines in code page 1251; waits until no process has the executable's image name,
// then, only if newPath exists, swaps it in and starts it. Empty when a path cannot be written in CP1251.
QByteArray windowsRenamerScript(const QString &exePath, const QString &newPath);

// "updater.sh": POSIX sh; waits until processId has exited, then, only if newPath is a non-empty file,
// moves it over exePath and makes it executable; starts exePath detached with no arguments and
// removes itself. Paths are written in the file system's encoding, single-quoted.
QByteArray linuxRenamerScript(const QString &exePath, const QString &newPath, const QString &scriptPath,
                              qint64 processId);
