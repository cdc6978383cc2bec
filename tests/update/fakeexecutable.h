#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A stand-in for the client: a shell script that records its name and argument count in "ran" beside it.
inline QByteArray fakeExecutable(const QByteArray &tag, int padding = 0)
{
    QByteArray text = "#!/bin/sh\nprintf '%s %s\\n' '" + tag + "' \"$#\" > \"${0%/*}/ran\"\n";
    for (int line = 0; line < padding; ++line)
        text += "# " + QByteArray(62, 'x') + '\n';
    return text;
}

inline bool writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
