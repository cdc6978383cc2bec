/*
 * Holds the steps shared by the platform updaters: finding the executable's folder, saving a
 * script there, and turning a launch result into log lines and an error text. A failure reaches
 * the caller through errorText, which is left untouched on success.
 */
#include "update/baseupdater.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "config/logger.h"

BaseUpdater::BaseUpdater(QString executablePath, qint64 processId)
    : executablePath(std::move(executablePath))
    , processId(processId)
{
}

BaseUpdater::~BaseUpdater() = default;

QString BaseUpdater::executableFolder() const
{
    // A relative path is resolved against the current directory; symbolic links are not followed.
    return QFileInfo(executablePath).absolutePath();
}

QString BaseUpdater::writeScript(const QString &fileName, const QByteArray &content, QString &errorText,
                                 Logger *logger) const
{
    const QString folder = executableFolder();
    logUpdateLine(logger, QStringLiteral("Try to generate ") + fileName + QStringLiteral(" at ") + folder, QtDebugMsg);

    // QSaveFile writes to a temporary file and renames it in commit(), so a short write leaves no
    // partial script under the final name. Without the Text flag, line endings go out exactly as
    // given. Empty content counts as a failure.
    QSaveFile file(folder + QLatin1Char('/') + fileName);
    if (content.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(content) != content.size()
        || !file.commit()) {
        errorText = QStringLiteral("Can't create or open ") + fileName;
        return QString();
    }
    const QString path = QDir::toNativeSeparators(file.fileName());
    logUpdateLine(logger, QStringLiteral("Put ") + fileName + QStringLiteral(" to ") + path, QtInfoMsg);
    return path;
}

void BaseUpdater::reportLaunch(bool started, const QString &scriptPath, QString &errorText, Logger *logger)
{
    if (started) {
        logUpdateLine(logger, QStringLiteral("Renamer was launched successfully"), QtInfoMsg);
        return;
    }
    logUpdateLine(logger, QStringLiteral("Path: ") + scriptPath, QtDebugMsg);
    logUpdateLine(logger, QStringLiteral("Renamer has not been launched"), QtWarningMsg);
    errorText = QStringLiteral("Can't execute updater script");
}

void logUpdateLine(Logger *logger, const QString &message, QtMsgType kind)
{
    // A null logger is allowed and drops the line.
    if (logger)
        logger->log(message, kind);
}
