#include "config/replacefile.h"

#include <QSaveFile>

// Qt's own temporary names on Windows; start-up removes none of them.
const QString SaveFilePrefix = QStringLiteral(".ostrel-unsaved-settings-");

QString replaceFile(const QString &path, const QByteArray &content, bool &cantOpen)
{
    QSaveFile file(path);
    cantOpen = !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (cantOpen)
        return file.errorString();
    if (file.write(content) != content.size()) {
        const QString reason = file.errorString(); // cancelling replaces it with its own text
        file.cancelWriting();
        return reason;
    }
    return file.commit() ? QString() : file.errorString();
}
