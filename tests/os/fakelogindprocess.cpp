/*
 * Drives the child through its pipes: commands go to its standard input, and its output is
 * gathered line by line into a list that only grows. A cursor marks how far the waits have read,
 * so a line satisfies at most one wait, while count() searches the whole list.
 */
#include "fakelogindprocess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>

FakeLogind::~FakeLogind()
{
    stop();
}

bool FakeLogind::start(const QStringList &arguments)
{
    process.start(QStringLiteral(FAKE_LOGIND), arguments);
    return waitFor([](const QString &line) { return line.startsWith(QLatin1String("ready ")); }, 10000);
}

void FakeLogind::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
    // The bus daemon notices the end in its own time; until then the name is still taken.
    QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
    const QDeadlineTimer deadline(5000);
    // Without a bus connection the interface is null and there is nothing to poll.
    while (bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.login1")) && !deadline.hasExpired())
        QThread::msleep(20);
}

bool FakeLogind::tell(const QString &command)
{
    process.write(command.toUtf8() + '\n');
    return waitForLine(QStringLiteral("sent ") + command);
}

bool FakeLogind::waitForLine(const QString &line, int timeoutMs)
{
    return waitFor([&line](const QString &printedLine) { return printedLine == line; }, timeoutMs);
}

bool FakeLogind::waitFor(const std::function<bool(const QString &)> &matches, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        // With "inhibited sleep delay" and "sent sleep" printed and the cursor at 0, waiting for
        // "sent sleep" leaves it at 2; a later wait for the first line needs a new one.
        for (; cursor < printed.size(); ++cursor) {
            if (matches(printed[cursor])) {
                ++cursor;
                return true;
            }
        }
        if (deadline.hasExpired() || !process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
}

int FakeLogind::count(const QString &line)
{
    readLines();
    return printed.count(line);
}

void FakeLogind::readLines()
{
    while (process.canReadLine())
        printed << QString::fromUtf8(process.readLine()).trimmed();
}
