/*
 * Builds the path of the per-user settings folder, whose closing slash lets the file name follow
 * directly; nothing is created on disk.
 */
#include <QDir>
#include <QStandardPaths>

#include "config/ostrelconfig.h"

QString clientFolder()
{
#ifdef Q_OS_WIN
    return QDir::homePath() + QStringLiteral("/AppData/ostrel/");
#else
    // $XDG_CONFIG_HOME, or ~/.config when it is not set.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/ostrel/");
#endif
}

QString settingsFilePath()
{
    return clientFolder() + QStringLiteral("ostrel.json");
}
