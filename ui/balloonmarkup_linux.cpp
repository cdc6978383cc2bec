#include "ui/balloonmarkup.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer in time is taken to draw markup: escaping is the safe side. The
// answer is asked once per server, so a busy desktop may take a while without slowing later balloons.
constexpr int CapabilitiesTimeoutMs = 5000;

// The balloons go to the notification server only while the icon is a StatusNotifierItem of
// this process; an XEmbed tray draws them itself, as plain text.
bool iconIsStatusNotifierItem(QDBusConnectionInterface &bus)
{
    const QString ownItem = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    const QStringList names = bus.registeredServiceNames().value();
    for (const QString &name : names) {
        if (name.startsWith(ownItem))
            return true;
    }
    return false;
}

} // namespace

bool balloonsTakeMarkup()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *names = bus.interface();
    if (!names || !iconIsStatusNotifierItem(*names))
        return false;
    const QString server = names->serviceOwner(NotificationService).value();
    if (server.isEmpty())
        return false;
    // Asked once for each server: a restarted or replaced one is asked again.
    static QString askedServer;
    static bool takesMarkup = true;
    if (server == askedServer)
        return takesMarkup;
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(NotificationService, QStringLiteral("/org/freedesktop/Notifications"),
                                                                       NotificationService, QStringLiteral("GetCapabilities")),
                                        QDBus::Block, CapabilitiesTimeoutMs);
    // A server that hangs is asked once, not once per balloon.
    askedServer = server;
    takesMarkup = reply.type() != QDBusMessage::ReplyMessage
        || reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
    return takesMarkup;
}
