#include "fakelogindprocess.h"

#include <QDeadlineTimer>

FakeLogind::~FakeLogind()
{
    stop();
}

bool FakeLogind::start(const QStringList &arguments)
{
    process.start(QStringLiteral(FAKE_LOGIND), arguments);
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired() && process.waitForReadyRead(int(deadline.remainingTime()));) {
        readLines();
        for (; cursor < printed.size(); ++cursor) {
            if (printed[cursor].startsWith(QLatin1String("ready "))) {
                ++cursor;
                return true;
            }
        }
    }
    return false;
}

void FakeLogind::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

bool FakeLogind::tell(const QString &command)
{
    process.write(command.toUtf8() + '\n');
    return waitForLine(QStringLiteral("sent ") + command);
}

bool FakeLogind::waitForLine(const QString &line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        for (; cursor < printed.size(); ++cursor) {
            if (printed[cursor] == line) {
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
