// One client per user session, guarded by a lock file in a folder that only the user can enter:
// no other user can make the guard say "running" or hold it, and the kernel lets go of the lock
// when a client dies.
#include "app/singleinstance.h"

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Empty when the path is a folder (not a link) of this user that no one else may write to.
QString notPrivate(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return path + QStringLiteral(": ") + systemReason();
    if (!S_ISDIR(status.st_mode))
        return path + QStringLiteral(" is not a folder");
    if (status.st_uid != ::getuid())
        return path + QStringLiteral(" belongs to another user");
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return path + QStringLiteral(" can be written by other users");
    return {};
}

// Makes the folder (mode 0700) or takes the one there when it is this user's own.
QString makePrivateFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return path + QStringLiteral(": ") + systemReason();
    const QString problem = notPrivate(path);
    if (problem.isEmpty())
        ::chmod(QFile::encodeName(path).constData(), 0700);
    return problem;
}

// The client's folder in a folder of the user's own, or empty with the reason in the problems.
QString folderIn(const QString &base, QStringList &problems)
{
    QString problem = QDir::isAbsolutePath(base) ? notPrivate(base) : base + QStringLiteral(" is not absolute");
    const QString folder = base + QStringLiteral("/ostrel");
    if (problem.isEmpty())
        problem = makePrivateFolder(folder);
    if (problem.isEmpty())
        return folder;
    problems << problem;
    return {};
}

// The session's runtime folder, or the user's cache folder without it: never a shared folder
// such as /tmp, where another user could make the folder first.
QString privateFolder(QStringList &problems)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString folder = folderIn(runtime, problems);
        if (!folder.isEmpty())
            return folder;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        problems << QStringLiteral("no cache folder");
        return {};
    }
    ::mkdir(QFile::encodeName(cache).constData(), 0700);
    return folderIn(cache, problems);
}

} // namespace

struct SingleInstance::Guard
{
    QString folder;
    int lock = -1;

    ~Guard()
    {
        if (lock >= 0)
            ::close(lock);
    }
};

SingleInstance::SingleInstance()
    : guard(std::make_unique<Guard>())
{
    QStringList problems;
    guard->folder = privateFolder(problems);
    if (!guard->folder.isEmpty()) {
        const QString path = guard->folder + QStringLiteral("/instance.lock");
        guard->lock = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (guard->lock < 0) {
            problems << path + QStringLiteral(": ") + systemReason();
        } else if (::flock(guard->lock, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                otherRunning = true;
            else
                problems << path + QStringLiteral(": ") + systemReason();
        }
    }
    if (!problems.isEmpty()) {
        guardProblem = QStringLiteral("Can't make sure that one client runs in this session (")
            + problems.join(QStringLiteral("; ")) + QStringLiteral("), this one runs anyway");
        guard->folder.clear();
    }
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName() const
{
    return guard->folder.isEmpty() ? QString() : guard->folder + QStringLiteral("/show.socket");
}

bool SingleInstance::peerIsThisUser(qintptr descriptor)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}
