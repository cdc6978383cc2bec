#include "app/displaycheck.h"

#include <QFileInfo>
#include <cstring>

namespace {

// The platform chosen with "-platform" or QT_QPA_PLATFORM, without its arguments; empty when none.
QString chosenPlatform(int argc, char **argv)
{
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            platform = QString::fromLocal8Bit(argv[i + 1]);
    }
    return platform.section(QLatin1Char(':'), 0, 0).trimmed();
}

} // namespace

QString prepareDisplay(int argc, char **argv)
{
    const QString platform = chosenPlatform(argc, argv);
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!platform.isEmpty() && platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return {};
    if (platform.isEmpty() && !x11 && wayland) {
        // Qt 5 would try X11 first and abort; a Wayland session without XWayland is served natively.
        qputenv("QT_QPA_PLATFORM", "wayland");
        return {};
    }
    const bool reachable = platform == QLatin1String("xcb") ? x11 : platform.isEmpty() ? x11 || wayland : wayland;
    if (reachable)
        return {};
    const QString name = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("ostrel");
    return name + QStringLiteral(": no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                 "the client lives in a desktop session's tray and starts there");
}
