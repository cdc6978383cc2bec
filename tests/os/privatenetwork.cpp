/*
 * Isolates the calling process in a fresh network namespace, then lets it configure that namespace
 * through the ip program. A new namespace starts with its loopback interface down, so entering one
 * ends by raising it. Failures come back as text, and an empty string means success.
 */
#include "privatenetwork.h"

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads errno, so call it before anything else can overwrite the failed call's value.
QString systemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool writeFile(const char *path, const QByteArray &text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString bringLoopbackUp()
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return systemError("socket");
    ifreq request = {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(socket, SIOCGIFFLAGS, &request) == 0;
    // The flags were read first, so setting this bit keeps the others as they were.
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
    // The text is built before close(), which may change errno.
    const QString error = up ? QString() : systemError("bringing lo up");
    ::close(socket);
    return error;
}

} // namespace

QString enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        // Without the right to do that here, a user namespace of its own gives it (unshare -rn).
        const QByteArray uid = QByteArray::number(::geteuid());
        // Both ids are read before unshare(): in the new user namespace they are unmapped and
        // would read as the overflow id.
        const QByteArray gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return systemError("unshare");
        // The kernel refuses an unprivileged gid_map until setgroups is denied, hence the order.
        // For uid 1000 the map is "0 1000 1": root inside is 1000 outside, for one id.
        if (!writeFile("/proc/self/setgroups", "deny") || !writeFile("/proc/self/uid_map", "0 " + uid + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return systemError("no root in the user namespace");
    }
    return bringLoopbackUp();
}

QString ip(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    // False both when the program cannot be started and when it runs past ten seconds.
    if (!process.waitForFinished(10000))
        return QStringLiteral("ip ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": did not run");
    const QString error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    return QStringLiteral("ip ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
        + (error.isEmpty() ? QStringLiteral("failed") : error);
}
