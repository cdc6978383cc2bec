#include "ui/balloonmarkup.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace {

const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer in time is taken to draw markup: escaping is the safe side.
constexpr int AnswerTimeoutMs = 5000;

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

// The server is never called with a blocking wait: a panel that draws the notifications may at the
// same moment be waiting for this process to answer about its icon.
BalloonMarkup::BalloonMarkup(QObject *parent)
    : QObject(parent)
{
    patience.setSingleShot(true);
    patience.setInterval(AnswerTimeoutMs);
    connect(&patience, &QTimer::timeout, this, [this] { answer(askedServer, true); });
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *watcher = new QDBusServiceWatcher(NotificationService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { ask(newOwner); });
    if (QDBusConnectionInterface *names = bus.interface())
        ask(names->serviceOwner(NotificationService).value());
}

bool BalloonMarkup::takesMarkup() const
{
    QDBusConnectionInterface *names = QDBusConnection::sessionBus().interface();
    if (!names || !iconIsStatusNotifierItem(*names))
        return false;
    const QString server = names->serviceOwner(NotificationService).value();
    if (server.isEmpty())
        return false;
    // A server that took over since it was asked is not known yet: escape.
    return server != askedServer || pending || markup;
}

void BalloonMarkup::ask(const QString &server)
{
    askedServer = server;
    if (server.isEmpty()) {
        answer(server, true);
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(server, QStringLiteral("/org/freedesktop/Notifications"),
                                                             NotificationService, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, AnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, server](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        answer(server, reply.isError() || reply.value().contains(QStringLiteral("body-markup")));
    });
    patience.start();
    if (!pending) {
        pending = true;
        Q_EMIT answerPendingChanged(true);
    }
}

void BalloonMarkup::answer(const QString &server, bool drawsMarkup)
{
    if (server != askedServer)
        return;
    markup = drawsMarkup;
    patience.stop();
    if (pending) {
        pending = false;
        Q_EMIT answerPendingChanged(false);
    }
}
