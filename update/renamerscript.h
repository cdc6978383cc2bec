#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>
#include <QtGlobal>

// The texts of the replacement scripts, kept apart from writing and starting them so that
// both can be checked byte for byte on any platform. Paths are given with "/" separators.

// "updater.bat": ASCII with CRLF lines, the same for every client; the paths and the process id come
// from its environment (windowsRenamerEnvironment). Waits a bounded time until the client's own
// process has exited, moves the download over the executable in one step, retrying a bounded number
// of times, never deleting the executable first, and starts the executable that is then in place.
QByteArray windowsRenamerScript();

// The environment variables that give updater.bat the executable, the download (native separators)
// and the client's process id.
QVector<QPair<QString, QString>> windowsRenamerEnvironment(const QString &exePath, const QString &newPath,
                                                          qint64 processId);

// "updater.sh": POSIX sh; waits until processId has exited, then, only if newPath is a non-empty file,
// moves it over exePath and makes it executable; starts exePath detached with no arguments and
// removes itself. Paths are written in the file system's encoding, single-quoted.
QByteArray linuxRenamerScript(const QString &exePath, const QString &newPath, const QString &scriptPath,
                              qint64 processId);
