// The client joins the accessibility bus even when the bus's address comes back only after Qt's
// bridge has first looked at it, as it does from a bus launcher that answers a moment late.
#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QtTest>

#include "ui/screenreaderbridge.h"

namespace {

constexpr uint ApplicationRole = 75; // AT-SPI's role of an application's root

// Stands in for the desktop's bus launcher: the accessibility bus it names is this session bus.
class BusLauncher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public Q_SLOTS:
    QString GetAddress() { return QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")); }
};

} // namespace

class TestScreenReaderBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void screenReadersFindTheApplication()
    {
        // A connection of its own: the launcher's answer then comes through this process's event
        // loop, after the bridge's first look, every time.
        QDBusConnection launcherBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "launcher");
        BusLauncher launcher;
        QVERIFY(launcherBus.registerObject("/org/a11y/bus", &launcher, QDBusConnection::ExportAllSlots));
        QVERIFY(launcherBus.registerService("org.a11y.Bus"));

        prepareScreenReaderBridge();
        QAccessible::isActive(); // makes the bridge
        const QString bridgeBus = QStringLiteral("a11y"); // the bridge's name for its connection
        QTRY_VERIFY(QDBusConnection(bridgeBus).isConnected());

        // What a screen reader asks first: the application's root and its role.
        const QDBusMessage role = QDBusMessage::createMethodCall(QDBusConnection(bridgeBus).baseService(),
            "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetRole");
        const QDBusPendingCall reply = QDBusConnection::sessionBus().asyncCall(role);
        QTRY_VERIFY(reply.isFinished());
        QVERIFY2(!reply.isError(), qPrintable(reply.error().message()));
        QCOMPARE(reply.reply().arguments().value(0).toUInt(), ApplicationRole);
    }
};

int main(int argc, char *argv[])
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"); // as with a screen reader running
    QApplication app(argc, argv);
    TestScreenReaderBridge test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screenreaderbridge.moc"
