/*
 * Writes a permissive bus configuration into the folder, runs dbus-daemon on it and publishes the
 * address it prints. The caller owns the process object and must keep it alive as long as the bus
 * is needed.
 */
#include "privatesystembus.h"

#include <QFile>

QString startPrivateSystemBus(QProcess &daemon, const QString &folder)
{
    const QString configPath = folder + QStringLiteral("/system-bus.conf");
    QFile configFile(configPath);
    if (!configFile.open(QIODevice::WriteOnly))
        return {};
    configFile.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <listen>unix:dir=" + folder.toUtf8() + "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
    // Closing flushes the text to disk before the daemon reads it.
    configFile.close();
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + configPath, QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    if (!daemon.waitForReadyRead(10000))
        return {};
    // The socket's name is picked by the daemon inside the folder, so the address is known only
    // from its output.
    const QByteArray address = daemon.readLine().trimmed();
    // Must precede the first QDBusConnection::systemBus() call, whose connection is then shared.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    return QString::fromUtf8(address);
}
