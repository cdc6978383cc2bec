#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/ostrelconfig.h"
#include "config/writablebyothers_linux.h"

namespace {

// The user's own private group (named after the user, no other members) may write too.
bool groupIsTheUsersOwn(gid_t groupId, uid_t user)
{
    const passwd *account = ::getpwuid(user);
    const struct group *entry = ::getgrgid(groupId);
    return account && entry && std::strcmp(account->pw_name, entry->gr_name) == 0
        && (!entry->gr_mem || !entry->gr_mem[0]);
}

} // namespace

bool writableByOthers(const struct stat &entry, uid_t user)
{
    return (entry.st_mode & S_IWOTH) || ((entry.st_mode & S_IWGRP) && !groupIsTheUsersOwn(entry.st_gid, user));
}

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

namespace {

// Why the path, when it exists, cannot be trusted: a link or an entry that another user made, or
// one that another user may change. Empty when it is the user's own.
QString problemWith(const QString &path, const QString &what)
{
    const QByteArray name = QFile::encodeName(path);
    const uid_t user = ::geteuid();
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0)
        return {};
    if (entry.st_uid != user)
        return what + path + QStringLiteral(" belongs to another user");
    // A link's own mode means nothing; what it leads to counts. A dangling one is refused by
    // the reading and saving of the file itself.
    if (S_ISLNK(entry.st_mode) && ::stat(name.constData(), &entry) != 0)
        return {};
    if (entry.st_uid != user)
        return what + path + QStringLiteral(" leads to ") + QFileInfo(path).canonicalFilePath()
            + QStringLiteral(", which belongs to another user");
    // Anything but a file or a folder is refused by the reading and saving themselves.
    const bool fileOrFolder = S_ISREG(entry.st_mode) || S_ISDIR(entry.st_mode);
    if (fileOrFolder && writableByOthers(entry, user))
        return what + path + QStringLiteral(" can be changed by other users");
    return {};
}

} // namespace

QString clientFolderProblem()
{
    QString folder = clientFolder();
    folder.chop(1);
    const QString problem = problemWith(folder, QStringLiteral("The settings folder "));
    return problem.isEmpty() ? problemWith(settingsFilePath(), QStringLiteral("The settings file ")) : problem;
}
