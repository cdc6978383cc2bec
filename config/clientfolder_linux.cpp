#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "config/ostrelconfig.h"

QString clientFolder()
{
    // $XDG_CONFIG_HOME, or ~/.config when it is not set.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/ostrel/");
}

QString administratorSettingsPath()
{
    QString folders = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (folders.isEmpty())
        folders = QStringLiteral("/etc/xdg");
    for (const QString &folder : folders.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries are invalid in this variable and are ignored.
        if (QDir::isRelativePath(folder))
            continue;
        const QFileInfo file(folder + QStringLiteral("/ostrel/ostrel.json"));
        if (file.exists() || file.isSymLink())
            return file.filePath();
    }
    return {};
}
