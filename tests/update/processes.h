#pragma once

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <csignal>

#include "fakeexecutable.h"

// The processes whose program file, or one of whose arguments, is exactly path (a file in the
// test's own folder, so that no other process can match).
inline QList<int> processesOf(const QString &path)
{
    QList<int> found;
    if (!QFileInfo(path).isAbsolute())
        return found;
    QDirIterator processes("/proc", {"[0-9]*"}, QDir::Dirs);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        const QString program = QFile::symLinkTarget(folder + "/exe");
        const QList<QByteArray> arguments = readFile(folder + "/cmdline").split('\0');
        if (program == path || program == path + " (deleted)" || arguments.contains(QFile::encodeName(path)))
            found << folder.section('/', -1).toInt();
    }
    return found;
}

inline int signalProcessesOf(const QString &path, int signal)
{
    int count = 0;
    for (int pid : processesOf(path))
        count += ::kill(pid, signal) == 0;
    return count;
}
