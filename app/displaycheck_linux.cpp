#include "app/displaycheck.h"

#include <QByteArray>
#include <QFileInfo>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The value given with a Qt option such as "-platform" or "-display", or the fallback.
QString optionValue(int argc, char **argv, const char *option, const QString &fallback)
{
    QString value = fallback;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0)
            value = QString::fromLocal8Bit(argv[i + 1]);
    }
    return value;
}

// The platform chosen with "-platform" or QT_QPA_PLATFORM, without its arguments; empty when none.
QString chosenPlatform(int argc, char **argv)
{
    return optionValue(argc, argv, "-platform", qEnvironmentVariable("QT_QPA_PLATFORM")).section(QLatin1Char(':'), 0, 0).trimmed();
}

// Qt aborts when the X server it is pointed at is gone, so the connection is tried first.
bool x11Answers(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// The compositor's socket: the name itself when absolute, else in the session's runtime folder.
bool waylandAnswers(const QString &display)
{
    QByteArray path = display.toLocal8Bit();
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= int(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

} // namespace

QString prepareDisplay(int argc, char **argv)
{
    const QString platform = chosenPlatform(argc, argv);
    const QString x11 = optionValue(argc, argv, "-display", qEnvironmentVariable("DISPLAY"));
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    const bool anyPlatform = platform.isEmpty();
    const bool xcbPlatform = platform == QLatin1String("xcb");
    const bool waylandPlatform = platform.startsWith(QLatin1String("wayland"));
    if (!anyPlatform && !xcbPlatform && !waylandPlatform)
        return {};
    const QString name = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("ostrel");
    const QString where = QStringLiteral("; the client lives in a desktop session's tray and starts there");
    const bool tryX11 = !x11.isEmpty() && (anyPlatform || xcbPlatform);
    const bool tryWayland = !wayland.isEmpty() && (anyPlatform || waylandPlatform);
    if (tryX11 && x11Answers(x11))
        return {};
    if (tryWayland && waylandAnswers(wayland)) {
        // Qt 5 would try X11 first and abort; a Wayland session without a working XWayland is served natively.
        if (anyPlatform)
            qputenv("QT_QPA_PLATFORM", "wayland");
        return {};
    }
    if (tryX11)
        return name + QStringLiteral(": the X11 display ") + x11 + QStringLiteral(" does not answer") + where;
    if (tryWayland)
        return name + QStringLiteral(": the Wayland display ") + wayland + QStringLiteral(" does not answer") + where;
    return name + QStringLiteral(": no display (neither DISPLAY nor WAYLAND_DISPLAY is set)") + where;
}
