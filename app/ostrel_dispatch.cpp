// The server's messages: parsing, routing by type, the update decision, statistics and balloons.
#include <QJsonObject>
#include <cmath>
#include <exception>

#include "common/intervals.h"
#include "app/ostrel.h"
#include "common/version.h"
#include "config/logger.h"
#include "net/messages.h"
#include "ui/statisticdialog.h"

namespace {

// Above an exabyte a traffic figure is no count the gateway keeps, and its label would outgrow the window.
constexpr double MaxBytes = 1e18;

// Base64 of blank-separated numbers; the wrong count of fields gives that many zeros. A figure
// that is not a finite number or is below zero counts as 0; one above `limit` counts as 0 too
// when `cutToZero` (byte counts), else as `limit` (percentages). `bad` is set when any was mended.
QList<double> decodeFields(const QJsonValue &member, int count, double limit, bool cutToZero, bool &bad)
{
    // A missing member decodes to an empty text, which splits into one empty field. With a count
    // of 3 that gives three zeros and leaves `bad` untouched. Two blanks in a row also add an
    // empty field and so spoil the count.
    const QString text = QString::fromUtf8(QByteArray::fromBase64(member.toString().toUtf8()));
    const QStringList fields = text.split(QLatin1Char(' '));
    QList<double> numbers;
    // The list gets exactly `count` numbers whatever arrives, which lets handleStat index it
    // without checking its size.
    for (int i = 0; i < count; ++i) {
        if (fields.size() != count) {
            numbers << 0.0;
            continue;
        }
        bool ok = false;
        double number = fields[i].toDouble(&ok);
        if (!ok || !std::isfinite(number) || number < 0) {
            bad = true;
            number = 0.0;
        } else if (number > limit) {
            bad = true;
            // With a limit of 100 and no cutting, 140 becomes 100; with MaxBytes and cutting, 2e18
            // becomes 0.
            number = cutToZero ? 0.0 : limit;
        }
        numbers << number;
    }
    return numbers;
}

} // namespace

QJsonDocument Ostrel::parseMessage(const QString &text, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString();
        return {};
    }
    // Cleared on success, so the caller can decide by the error text alone, even if it passes in a
    // used string.
    error.clear();
    return doc;
}

void Ostrel::onIncomingMessage(QString message)
{
    if (closing)
        return;
    // A server that answers is a working connection: only now is the allowance of retries restored
    // (TLS may come up with a server that then refuses the client).
    reconnectCount = 0;
    QString error;
    const QJsonDocument doc = parseMessage(message, error);
    if (!error.isEmpty()) {
        log(QStringLiteral("Error during parsing incoming message"), QtCriticalMsg);
        log(error, QtCriticalMsg);
        return;
    }
    // For a document that is an array, object() gives an empty object, so `type` can be read
    // before isObject() is tested.
    const QJsonValue type = doc.object().value(QLatin1String("type"));
    if (!doc.isObject() || !type.isString()) {
        log(QStringLiteral("Message type has incorrect value or doesn't exist. Message will be skipped"), QtWarningMsg);
        return;
    }

    using Handler = void (Ostrel::*)(const QJsonDocument &);
    // A new message type needs a row here and a handler with this signature. Names are compared
    // exactly and with case, so "baloon" matches only in this spelling.
    static const struct {
        const char *type;
        Handler handler;
    } handlers[] = {
        {"getUpdates", &Ostrel::handleGetUpdates},
        {"stat", &Ostrel::handleStat},
        {"authByIp", &Ostrel::handleAuthByIp},
        {"authByDomain", &Ostrel::handleAuthByDomain},
        {"authByLogin", &Ostrel::handleAuthByLogin},
        {"baloon", &Ostrel::handleBaloon},
    };
    for (const auto &entry : handlers) {
        if (type.toString() != QLatin1String(entry.type))
            continue;
        log(QStringLiteral("Incoming message: ") + QLatin1String(entry.type), QtDebugMsg);
        // Qt does not support exceptions passing through its event loop, so a handler that throws
        // is stopped here. Its message is given up, but whatever it changed before the throw stays
        // changed.
        try {
            (this->*entry.handler)(doc);
        } catch (...) {
            log(QStringLiteral("Error during handling '%1' message").arg(QLatin1String(entry.type)), QtDebugMsg);
        }
        return;
    }
    log(QStringLiteral("Message type is unknown. Message will be skipped"), QtWarningMsg);
}

void Ostrel::checkUpdates()
{
    log(QStringLiteral("Version: ") + QLatin1String(APP_VERSION) + QStringLiteral(" Checking updates..."), QtInfoMsg);
    socketClient.sendMessage(Messages::getUpdates(QLatin1String(APP_VERSION)), QStringLiteral("version_update"));
    // Runs while the server's answer is awaited; handleGetUpdates stops it as soon as a getUpdates
    // message arrives, even a malformed one.
    updateReplyTimer.start(Intervals::updateReplyMs());
}

void Ostrel::handleGetUpdates(const QJsonDocument &doc)
{
    updateReplyTimer.stop();
    const QJsonObject object = doc.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue url = object.value(QLatin1String("url"));
    if (!version.isString() || !url.isString()) {
        log(QStringLiteral("Message 'getUpdates' doesn't contain proper version or url. Update skipped."), QtDebugMsg);
        // While this is set, a later well-formed answer takes the up-to-date branch below even
        // when its version differs.
        updateSkipped = true;
        authorize(ByIp);
        return;
    }
    // Versions are compared as text and not ordered, so "1.2" and "1.2.0" count as different.
    // Whether there is something to install is decided further down, by the url being empty or
    // not.
    if (version.toString() == QLatin1String(APP_VERSION) || updateSkipped) {
        log(QStringLiteral("Ostrel is up-to-date"), QtInfoMsg);
        authorize(ByIp);
        return;
    }
    log(QStringLiteral("Local and server versions of Ostrel don't match"), QtInfoMsg);
    log(QStringLiteral("Local version: ") + QLatin1String(APP_VERSION) + QStringLiteral(" Server version: ")
            + version.toString(),
        QtDebugMsg);
    if (url.toString().isEmpty()) {
        log(QStringLiteral("Local version is higher then server's one"), QtDebugMsg);
        authorize(ByIp);
        return;
    }
    if (!autoUpdate) {
        log(QStringLiteral("Autoupdate is disabled. Versions mismatch can lead to work issues"), QtWarningMsg);
        updateSkipped = true;
        return;
    }
    // Asked before anything is downloaded. On a refusal mayReplaceItself has already logged and
    // announced the version, so only the login is left to do.
    if (!mayReplaceItself(version.toString())) {
        authorize(ByIp);
        return;
    }
    // Each new answer from the server can offer the same version again; this keeps a refused one
    // from being fetched repeatedly.
    if (updater.refusedEarlier(version.toString())) {
        log(QStringLiteral("Version ") + version.toString()
                + QStringLiteral(" was refused earlier in this run; the update is skipped"),
            QtInfoMsg);
        authorize(ByIp);
        return;
    }
    log(QStringLiteral("UPDATE FROM: ") + url.toString(), QtDebugMsg);
    // A return of true leaves the login undone here: onUpdateFailed makes up for it, or
    // onUpdateReady ends the client. The sha256 member is passed on as it came, so a missing one
    // arrives as an undefined value.
    if (!updater.startDownload(url.toString(), version.toString(), object.value(QLatin1String("sha256")))) {
        log(QStringLiteral("Application update has been failed"), QtCriticalMsg);
        // Without an update the session goes on with this version instead of staying unauthenticated.
        authorize(ByIp);
    }
}

void Ostrel::onUpdateReady()
{
    // The same path as Quit, so the logout and the saving of settings also happen before an update
    // ends the client.
    closeApplication();
}

void Ostrel::onUpdateFailed()
{
    authorize(ByIp);
}

void Ostrel::handleStat(const QJsonDocument &doc)
{
    const QJsonObject object = doc.object();
    // Only the JSON value true passes; a missing status, 1 or "true" does not. The dialog then
    // keeps the figures it had.
    if (object.value(QLatin1String("status")) != QJsonValue(true)) {
        log(QStringLiteral("Can't retrieve statistic information"), QtDebugMsg);
        return;
    }
    // Shared by both calls, so several mended figures give one warning. The detailed list holds
    // two figures each for day, week and month, and the quota list one each.
    bool bad = false;
    const QList<double> d = decodeFields(object.value(QLatin1String("detailed")), 6, MaxBytes, true, bad);
    const QList<double> q = decodeFields(object.value(QLatin1String("quota")), 3, 100.0, false, bad);
    if (bad)
        log(QStringLiteral("Statistic figures that are not numbers or out of range are shown as 0 "
                           "(percentages over 100 as 100)"),
            QtWarningMsg);
    statisticDialog->setDayStatistic(d[0], d[1], q[0]);
    statisticDialog->setWeekStatistic(d[2], d[3], q[1]);
    statisticDialog->setMonthStatistic(d[4], d[5], q[2]);
}

void Ostrel::handleBaloon(const QJsonDocument &doc)
{
    const QJsonObject object = doc.object();
    const QJsonValue title = object.value(QLatin1String("title"));
    const QJsonValue msg = object.value(QLatin1String("msg"));
    if (title.isString() && msg.isString())
        tray.showNotice(title.toString(), msg.toString());
}

void Ostrel::requestStatistic(int intervalMs)
{
    // Only the sending depends on the login. The timer is restarted either way, so polling goes on
    // through a logout and picks up again after the next login.
    if (isLoggedIn(stateController.state()))
        socketClient.sendMessage(Messages::stat(), QStringLiteral("stat"));
    statisticTimer.setInterval(intervalMs);
    statisticTimer.start();
}

void Ostrel::onStatisticCollection()
{
    // Puts the timer back to statisticInterval, so another interval given to requestStatistic
    // lasts only until this runs.
    requestStatistic(statisticInterval);
}
