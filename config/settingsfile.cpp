#include "config/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include "config/replacefile.h"

namespace {

const QString BrokenSuffix = QStringLiteral(".broken");

SettingsFile unusable(const QString &problem)
{
    SettingsFile file;
    file.status = SettingsFile::Unusable;
    file.problem = problem;
    return file;
}

QString tooLarge()
{
    return QStringLiteral("is larger than ") + QString::number(MaxSettingsFileSize) + QStringLiteral(" bytes");
}

} // namespace

SettingsFile readSettingsFile(const QString &path)
{
    const QFileInfo info(path);
    SettingsFile result;
    if (!info.exists() && !info.isSymLink())
        return result;
    // Checked before opening: opening a pipe for reading waits for a writer.
    if (!info.isFile()) {
        result.status = SettingsFile::NotRegular;
        result.problem = QStringLiteral("is not a regular file");
        return result;
    }
    if (info.size() > MaxSettingsFileSize)
        return unusable(tooLarge());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unusable(QStringLiteral("cannot be read (") + file.errorString() + QLatin1Char(')'));
    const QByteArray content = file.read(MaxSettingsFileSize + 1);
    if (content.size() > MaxSettingsFileSize)
        return unusable(tooLarge());

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (!document.isObject()) {
        const QString why = error.error == QJsonParseError::NoError
            ? QStringLiteral("another JSON value")
            : error.errorString() + QStringLiteral(" at byte ") + QString::number(error.offset);
        return unusable(QStringLiteral("is not a JSON object (") + why + QLatin1Char(')'));
    }
    result.status = SettingsFile::Read;
    result.object = document.object();
    return result;
}

bool replaceableBySave(const QString &path)
{
    // A link to a regular file (settings kept elsewhere) is saved onto its target; a dangling
    // link would create a file wherever it points.
    const QFileInfo info(path);
    return info.exists() ? info.isFile() : !info.isSymLink();
}

QString moveAside(const QString &path)
{
    const QString aside = path + BrokenSuffix;
    QFile::remove(aside);
    QFile file(path);
    if (!file.rename(aside))
        return QStringLiteral("it could not be moved aside (") + file.errorString() + QLatin1Char(')');
    return QStringLiteral("it is kept at ") + aside;
}

void removeLeftoverSaveFiles(const QString &path)
{
    const QFileInfo settings(path);
    const QFileInfo folder(settings.path());
    const QRegularExpression leftover(
        QLatin1Char('^') + QRegularExpression::escape(SaveFilePrefix) + QStringLiteral("[A-Za-z0-9]{6}$"));
    const QFileInfoList entries = QDir(folder.filePath()).entryInfoList({SaveFilePrefix + QLatin1Char('*')},
                                                                       QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        // Only what a save of this client can have left: its own name, a plain file of the
        // folder's owner, holding nothing yet or the start of the JSON object it was writing.
        if (!leftover.match(entry.fileName()).hasMatch() || entry.isSymLink() || entry.ownerId() != folder.ownerId()
            || entry.size() > MaxSettingsFileSize)
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray start = file.read(1);
        file.close();
        if (start.isEmpty() || start == "{")
            QFile::remove(entry.filePath());
    }
}
