#include "panelprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include "tests/ui/traymenutable.h"

PanelProcess::~PanelProcess()
{
    stop();
}

bool PanelProcess::start(const QStringList &capabilities)
{
    items.clear();
    registrationOrder.clear();
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The picture folder has to come first: the panel takes its first argument as the folder and
    // the rest as capabilities.
    process.start(QStringLiteral(FAKE_PANEL), QStringList{pictures.path()} + capabilities);
    if (!process.waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        readLines();
        for (const QJsonObject &line : qAsConst(received)) {
            if (line.value(QStringLiteral("event")) == QLatin1String("ready"))
                return true;
        }
        process.waitForReadyRead(50);
    }
    return false;
}

void PanelProcess::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The end of its input makes the panel quit by itself; it is killed only if that takes more
    // than 5 seconds.
    process.closeWriteChannel();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    received.clear();
}

QJsonObject PanelProcess::item()
{
    readLines();
    return registrationOrder.isEmpty() ? QJsonObject() : items.value(registrationOrder.last());
}

QList<QJsonObject> PanelProcess::notifications()
{
    readLines();
    QList<QJsonObject> found;
    for (const QJsonObject &line : qAsConst(received)) {
        if (line.value(QStringLiteral("event")) == QLatin1String("notification"))
            found.append(line);
    }
    return found;
}

QStringList PanelProcess::notificationTexts(int from)
{
    QStringList texts;
    const QList<QJsonObject> shown = notifications();
    // The index counts notifications alone, not other lines; one past the end gives an empty list.
    for (int i = from; i < shown.size(); ++i)
        texts << shown.at(i).value(QStringLiteral("summary")).toString() + QLatin1Char('|') + shown.at(i).value(QStringLiteral("body")).toString();
    return texts;
}

bool PanelProcess::command(const QString &command)
{
    readLines();
    // Only lines after this point can be the answer, so an earlier run of the same command is not
    // mistaken for this one.
    const int from = received.size();
    process.write(command.toUtf8() + '\n');
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        readLines();
        for (int i = from; i < received.size(); ++i) {
            const QJsonObject &line = received.at(i);
            if (line.value(QStringLiteral("event")) == QLatin1String("done") && line.value(QStringLiteral("command")) == command)
                return line.value(QStringLiteral("ok")).toBool();
        }
        // The panel's call may be waiting for an item that lives in this process.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return false;
}

void PanelProcess::readLines()
{
    partial.append(process.readAllStandardOutput());
    // A read may stop in the middle of a line: the text after the last newline stays in partial
    // until the rest arrives.
    for (int end = partial.indexOf('\n'); end >= 0; end = partial.indexOf('\n')) {
        const QJsonObject line = QJsonDocument::fromJson(partial.left(end)).object();
        partial.remove(0, end + 1);
        received.append(line);
        const QString event = line.value(QStringLiteral("event")).toString();
        const QString service = line.value(QStringLiteral("service")).toString();
        if (event == QLatin1String("item")) {
            // A changed item keeps its place in the order; one that left and registers again goes
            // to the end and becomes the newest.
            if (!items.contains(service))
                registrationOrder.append(service);
            items.insert(service, line);
        } else if (event == QLatin1String("itemGone")) {
            items.remove(service);
            registrationOrder.removeAll(service);
        }
    }
}

QString itemMenu(const QJsonObject &item)
{
    QList<MenuEntryText> entries;
    for (const QJsonValue &value : item.value(QStringLiteral("menu")).toArray()) {
        const QJsonObject entry = value.toObject();
        entries.append({entry.value(QStringLiteral("label")).toString(), entry.value(QStringLiteral("enabled")).toBool(),
                        entry.value(QStringLiteral("separator")).toBool()});
    }
    return describeMenu(entries);
}

QImage itemPicture(const QJsonObject &item, int size)
{
    // The panel keys the files by width in decimal, so size 22 looks up "22".
    const QString file = item.value(QStringLiteral("icon")).toObject().value(QString::number(size)).toString();
    return file.isEmpty() ? QImage() : QImage(file).convertToFormat(QImage::Format_ARGB32);
}
