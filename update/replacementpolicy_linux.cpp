/*
 * Decides whether the client may overwrite its own executable, testing the build kind, the user,
 * the folder's location and then its ownership and permissions. The first failed test supplies the
 * reason, worded to continue a sentence; an empty string means permission.
 */
#include "update/replacementpolicy.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "config/writablebyothers_linux.h"

namespace {

QString packagedReason()
{
    return QStringLiteral("this build is made for a package, which the package manager updates");
}

bool systemFolder(const QString &folder)
{
    // Section 0 is the empty text before the leading slash, so "/usr/local/bin" gives "usr".
    // "/home/u/bin" gives "home" and is not a system folder. The "lib" prefix also covers names
    // such as lib64.
    const QString top = folder.section(QLatin1Char('/'), 1, 1);
    return top == QLatin1String("usr") || top == QLatin1String("bin") || top == QLatin1String("sbin")
        || top == QLatin1String("opt") || top.startsWith(QLatin1String("lib"));
}

} // namespace

QString selfReplacementRefusal(const QString &executable, bool builtForPackage)
{
    // The effective user id is the one the system checks for file access.
    return selfReplacementRefusal(executable, builtForPackage, ::geteuid());
}

QString selfReplacementRefusal(const QString &executable, bool builtForPackage, unsigned userId)
{
    if (builtForPackage)
        return packagedReason();
    // The tests, which run as root, set this to try the replacement itself.
    if (userId == 0 && !qEnvironmentVariableIsSet("OSTREL_TEST_SELF_UPDATE_AS_ROOT"))
        return QStringLiteral("it runs as root");
    const QString folder = QFileInfo(executable).absolutePath();
    if (systemFolder(folder))
        return QStringLiteral("its executable lies in ") + folder + QStringLiteral(", a folder of the system");
    struct stat status {};
    // A folder that cannot be examined is refused, since its owner and mode are unknown.
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return QStringLiteral("its folder ") + folder + QStringLiteral(" cannot be examined");
    if (status.st_uid != userId)
        return QStringLiteral("its folder ") + folder + QStringLiteral(" belongs to another user");
    // Another user who may add names there could plant a link where the download is written.
    if (writableByOthers(status, userId))
        return QStringLiteral("its folder ") + folder + QStringLiteral(" can be changed by other users");
    return {};
}
