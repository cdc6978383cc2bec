#include <QDir>

#include "config/ostrelconfig.h"

QString clientFolder()
{
    return QDir::homePath() + QStringLiteral("/AppData/ostrel/");
}

// Windows keeps the three layers of defaults, settings file and command line.
QString administratorSettingsPath()
{
    return {};
}

// The profile folder is the user's own.
QString clientFolderProblem()
{
    return {};
}
