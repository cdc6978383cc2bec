#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QtTest>

// The accessibility bus of a desktop session, started on the test's private session bus for as
// long as the object lives. Qt's bridge to assistive technology looks for it there.
class AtSpiBus
{
public:
    AtSpiBus() = default;
    AtSpiBus(const AtSpiBus &) = delete;
    AtSpiBus &operator=(const AtSpiBus &) = delete;

    ~AtSpiBus()
    {
        if (launcher.state() == QProcess::NotRunning)
            return;
        launcher.terminate(); // the launcher ends the bus it started
        if (!launcher.waitForFinished(5000)) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
    }

    bool start()
    {
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        // As Debian's session starts it, the launcher puts no address on the X root window:
        // clients ask the session bus for it, which is the slower path that a client must wait out.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        launcher.setProcessEnvironment(environment);
        // The bus itself is started at once, so that a client asking for its address can connect.
        launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        if (!launcher.waitForStarted(10000))
            return false;
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (!bus || !QTest::qWaitFor([bus] { return bus->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, 10000))
            return false;
        // The name can come before the bus behind it takes connections; a client that cannot
        // connect at once never tries again.
        return QTest::qWaitFor([] { return accessibilityBusAnswers(); }, 10000);
    }

private:
    static bool accessibilityBusAnswers()
    {
        QDBusInterface launcherBus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"));
        const QDBusReply<QString> address = launcherBus.call(QStringLiteral("GetAddress"));
        if (!address.isValid() || address.value().isEmpty())
            return false;
        const QString name = QStringLiteral("ostrel-a11y-probe");
        const bool answers = QDBusConnection::connectToBus(address.value(), name).isConnected();
        QDBusConnection::disconnectFromBus(name);
        return answers;
    }

    QProcess launcher;
};
