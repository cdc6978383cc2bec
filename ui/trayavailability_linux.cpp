#include "ui/trayavailability.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <xcb/xcb.h>

#include <memory>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// A StatusNotifierItem host as Qt looks for one: a watcher that says a host is registered.
bool statusNotifierHostRegistered()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(WatcherService))
        return false;
    QDBusInterface watcher(WatcherService, QStringLiteral("/StatusNotifierWatcher"), WatcherService);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

// An XEmbed tray: some client owns the screen's _NET_SYSTEM_TRAY_S<n> selection.
bool xembedTrayOwned()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    int screen = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, &screen), &xcb_disconnect);
    if (xcb_connection_has_error(x.get()))
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(x.get(), xcb_intern_atom(x.get(), 1, name.size(), name.constData()), nullptr), &free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(x.get(), xcb_get_selection_owner(x.get(), atom->atom), nullptr), &free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

// Qt decides at its first check whether this run uses a StatusNotifierItem host and never looks
// again, so it is asked only once a host of either kind is there.
bool systemTrayAvailable()
{
    return (statusNotifierHostRegistered() || xembedTrayOwned()) && QSystemTrayIcon::isSystemTrayAvailable();
}
