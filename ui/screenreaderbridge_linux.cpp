#include "ui/screenreaderbridge.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>

namespace {

// Qt 5.15's AT-SPI bridge asks the session bus for the accessibility bus's address without
// waiting, and queues a check of its own that registers the client at once when accessibility is
// on. When that check runs before the address has come back (about one start in two), the client
// registers on a connection not made yet, and the bridge never registers again: screen readers
// never see the client. The bridge registers anyway once it has connected, so its early check is
// dropped while the connection ("a11y", the bridge's name for it) is not made yet. A bridge that
// connected at once (the address was on the X root window) keeps its check, which it needs then.
class EarlyRegistrationFilter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MetaCall || qstrcmp(watched->metaObject()->className(), "QSpiAccessibleBridge") != 0)
            return false;
        // Only the bridge's first queued call is its check.
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
        return !QDBusConnection(QStringLiteral("a11y")).isConnected();
    }
};

} // namespace

void prepareScreenReaderBridge()
{
    static bool prepared = false;
    if (prepared || !QCoreApplication::instance())
        return;
    prepared = true;
    // Owned by the application: where the bridge is made before this (on Wayland) no check comes.
    auto *filter = new EarlyRegistrationFilter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
