// A stand-in for logind on a private system bus. It owns org.freedesktop.login1, answers
// GetSessionByPID with one session path (or, with --no-session, with logind's error), prints
// "ready <session path>" and then reads commands, one a line, from standard input:
//   lock | unlock          Lock / Unlock on the session
//   locked | unlocked      the session's LockedHint set true / false, with PropertiesChanged
//   lock-other             Lock on another session
//   shutdown | shutdown-cancel   PrepareForShutdown(true / false) on the manager
//   sleep | resume         PrepareForSleep(true / false) on the manager
// Each command is answered with "sent <command>" once the signal is on the bus.
// Inhibit hands out the write end of a pipe as the lock and prints "inhibited <what> <mode>"; when
// the holder closes it, "released <what> <mode>".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/stdinlines.h"

namespace {

const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString SessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString OtherSessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

class Manager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    bool hasSession = true;

public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        if (!hasSession) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                           QStringLiteral("PID %1 does not belong to any known session").arg(pid));
            return {};
        }
        return QDBusObjectPath(SessionPath);
    }

    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        Q_UNUSED(who)
        Q_UNUSED(why)
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
            return {};
        }
        const QString lock = what + QLatin1Char(' ') + mode;
        auto *notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, notifier, [notifier, lock] {
            // Nothing is ever written: readable means every holder has closed its end.
            ::close(int(notifier->socket()));
            notifier->deleteLater();
            say(QStringLiteral("released ") + lock);
        });
        QDBusUnixFileDescriptor handed(ends[1]);
        ::close(ends[1]);
        say(QStringLiteral("inhibited ") + lock);
        return handed;
    }
};

// The session's properties: only LockedHint, which the desktop sets while its lock screen is up.
class Session : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint MEMBER lockedHint)

public:
    bool lockedHint = false;
};

bool emitSignal(QDBusConnection &bus, Session &session, const QString &command)
{
    QDBusMessage signal;
    if (command == QLatin1String("locked") || command == QLatin1String("unlocked")) {
        session.lockedHint = command == QLatin1String("locked");
        signal = QDBusMessage::createSignal(SessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                            QStringLiteral("PropertiesChanged"))
            << SessionInterface << QVariantMap{{QStringLiteral("LockedHint"), session.lockedHint}} << QStringList();
    } else if (command == QLatin1String("lock"))
        signal = QDBusMessage::createSignal(SessionPath, SessionInterface, QStringLiteral("Lock"));
    else if (command == QLatin1String("unlock"))
        signal = QDBusMessage::createSignal(SessionPath, SessionInterface, QStringLiteral("Unlock"));
    else if (command == QLatin1String("lock-other"))
        signal = QDBusMessage::createSignal(OtherSessionPath, SessionInterface, QStringLiteral("Lock"));
    else if (command == QLatin1String("shutdown") || command == QLatin1String("shutdown-cancel"))
        signal = QDBusMessage::createSignal(ManagerPath, ManagerInterface, QStringLiteral("PrepareForShutdown"))
            << (command == QLatin1String("shutdown"));
    else if (command == QLatin1String("sleep") || command == QLatin1String("resume"))
        signal = QDBusMessage::createSignal(ManagerPath, ManagerInterface, QStringLiteral("PrepareForSleep"))
            << (command == QLatin1String("sleep"));
    else
        return false;
    return bus.send(signal);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    Manager manager;
    manager.hasSession = !app.arguments().contains(QStringLiteral("--no-session"));
    Session session;
    if (!bus.registerObject(ManagerPath, &manager, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(SessionPath, &session, QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "fake-logind: cannot own org.freedesktop.login1: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }

    readStdinLines(
        &app,
        [&](const QString &command) {
            say((emitSignal(bus, session, command) ? QStringLiteral("sent ") : QStringLiteral("unknown ")) + command);
        },
        [&] { app.quit(); });
    say(QStringLiteral("ready ") + SessionPath);
    return app.exec();
}

#include "fakelogind.moc"
