// Logging the user in: by IP, then by DOMAIN\user, then by login and password.
#include <QJsonObject>
#include <QMessageBox>

#include "app/domainusername.h"
#include "app/ostrel.h"
#include "config/logger.h"
#include "monitoring/monitoring.h"
#include "net/messages.h"
#include "ui/logindialog.h"
#include "ui/statisticdialog.h"

namespace {

// The reply's "info" must equal this text exactly for secondConnection() to be true, so its
// spelling belongs to the protocol.
const QString Ocupied = QStringLiteral("ocupied");

// What every refusal reply carries; status counts as accepted only when it is the boolean true.
struct AuthReply
{
    // A document that holds no object gives an empty one, so the reply counts as not accepted and
    // its texts are empty.
    explicit AuthReply(const QJsonDocument &doc)
        : object(doc.object())
    {
    }
    // The comparison includes the JSON type: the string "true" or the number 1 is not accepted.
    bool accepted() const { return object.value(QLatin1String("status")) == QJsonValue(true); }
    bool statusIsBoolean() const { return object.value(QLatin1String("status")).isBool(); }
    // A missing member and one that is not a string both read as empty; isString() tells them from
    // a text that is really empty.
    QString text(const char *member) const { return object.value(QLatin1String(member)).toString(); }
    bool isString(const char *member) const { return object.value(QLatin1String(member)).isString(); }
    bool secondConnection() const { return object.value(QLatin1String("info")) == QJsonValue(Ocupied); }

    QJsonObject object;
};

} // namespace

void Ostrel::authorize(AuthMethod method)
{
    // Only ByIp with noAuto set goes round again, as ByDomain; every other path returns.
    for (;;) {
        if (stateController.is(Disconnected)) {
            log(QStringLiteral("Disconnected from server, so can't make login"), QtWarningMsg);
            return;
        }
        if (!stateController.is(Connected)) {
            log(QStringLiteral("Trying to login, but already logged in"), QtWarningMsg);
            return;
        }
        switch (method) {
        case ByIp:
            log(QStringLiteral("Trying to authorize by IP"), QtDebugMsg);
            if (!config->noAuto) {
                // Nothing waits here for the reply: handleAuthByIp() deals with it and goes on to
                // ByDomain after an ordinary refusal.
                socketClient.sendMessage(Messages::authByIp(), QStringLiteral("auth_ip"));
                return;
            }
            log(QStringLiteral("Authorization by IP has been disabled by settings"), QtDebugMsg);
            method = ByDomain;
            continue;
        case ByDomain: {
            // A backslash must be escaped inside a JSON string, so CORP\ivanov has to be written
            // there as CORP\\ivanov.
            const QString name = Messages::jsonEscape(domainUserName());
            log(QStringLiteral("Trying to authorize by domain name: ") + name, QtDebugMsg);
            if (config->noDomain) {
                log(QStringLiteral("Authorization by Domain name has been disabled by settings"), QtDebugMsg);
                // Login now waits for the user: the OK button calls authorize(ByLogin).
                loginDialog->show();
                return;
            }
            socketClient.sendMessage(Messages::authByDomain(name), QStringLiteral("auth_domain"));
            return;
        }
        case ByLogin: {
            log(QStringLiteral("Trying to authorize by login/pass: "), QtDebugMsg);
            if (config->noManual) {
                log(QStringLiteral("Authorization by login/password has been disabled by settings"), QtDebugMsg);
                log(QStringLiteral("All available auth methods has failed"), QtDebugMsg);
                tray.showMessage(tr("Warning"), tr("All auth has failed"));
                // A close from this side ends in onDisconnected(), which starts no retry, so a
                // client with no method left does not keep reconnecting.
                socketClient.closeConnection();
                return;
            }
            loginDialog->show();
            const QString login = loginDialog->login();
            QString digest = loginDialog->password();
            log(QStringLiteral("Login: ") + login, QtDebugMsg);
            log(QStringLiteral("Password: ")
                    + (config->passwordHashed ? QStringLiteral(" (hashed)") : QStringLiteral(" (not hashed)")),
                QtDebugMsg);
            // The field may already hold a digest, from the saved settings or an earlier attempt.
            // Hashing it again would send the digest of a digest.
            if (!config->passwordHashed)
                digest = Messages::passwordDigest(digest);
            // Writing the field clears the flag through onPasswordChanged; it must end up set,
            // so an unchanged field sends the same digest next time.
            loginDialog->setPassword(digest);
            config->passwordHashed = true;
            // Both values are set before the server has answered; keepPassword() is scheduled only
            // once it accepts them.
            config->savedLogin = login;
            config->savedPassword = digest;
            socketClient.sendMessage(Messages::authByLogin(login, digest), QStringLiteral("auth_login"));
            return;
        }
        }
        log(QStringLiteral("Trying to authorize with unknown method"), QtWarningMsg);
        return;
    }
}

// Logs and shows a refusal; true when the session was ended because the user is connected elsewhere.
bool Ostrel::reportRefusal(const QJsonDocument &doc, AuthMethod method)
{
    // The numeric value of the method picks the row, so the rows must keep the order of
    // AuthMethod, and a new method needs a row of its own.
    static const struct {
        const char *status;
        const char *failed;
        const char *reason;
        const char *second;
    } texts[] = {
        {"Message 'authByIp' doesn't contain proper status", "Auth by IP has failed",
         "\tAuth by IP denied. Reason: ", "\tAuth by IP denied. Reason: second connection from user"},
        {"Message 'authByDomain' doesn't contain proper status", "Auth by Domain has failed",
         "\tAuth by Domain denied. Reason: ", "\tAuth by Domain denied. Reason: second connection from user"},
        {"Message 'authByLogin' doesn't contain proper status", "Auth by Login has failed",
         "\tAuth by login denied. Reason: ", "\tAuth by Login denied. Reason: second connection from user"},
    };
    const auto &text = texts[method];
    const AuthReply reply(doc);
    // A status that is missing or not a boolean is logged as malformed but still handled as a
    // refusal.
    if (!reply.statusIsBoolean())
        log(QLatin1String(text.status), QtDebugMsg);
    log(QLatin1String(text.failed), QtDebugMsg);
    if (method == ByLogin)
        tray.showMessage(tr("Error"), tr("wrong password"));
    // For a login an empty message is left out, since the "wrong password" message has already
    // been shown; for the other methods a string is enough.
    const bool hasReason = reply.isString("message") && (method != ByLogin || !reply.text("message").isEmpty());
    if (hasReason) {
        log(QLatin1String(text.reason) + reply.text("message"), QtDebugMsg);
        tray.showNotice(tr("Warning"), reply.text("message"));
    }
    // False tells the caller to take its next step. True tells it to stop, because the box now
    // decides what happens to the connection.
    if (!reply.secondConnection())
        return false;
    refuseSecondConnection(QLatin1String(text.second));
    return true;
}

// The user is connected from elsewhere. One box says so at a time; dismissing it ends the refused
// connection, unless that has ended meanwhile or logged in: a later connection is left alone.
void Ostrel::refuseSecondConnection(const QString &logLine)
{
    // Set before the test for an open box, so that a box left from an earlier refusal also ends
    // the newer refused connection when it is dismissed.
    closeOnDismiss = true;
    if (secondConnectionBox) {
        log(logLine, QtDebugMsg);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"), tr("Connect from this user is already exists"), QMessageBox::Ok);
    // Once the closed box is deleted, secondConnectionBox becomes null and the next refusal can
    // open a new one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    secondConnectionBox = box;
    // Each of the three signals below means that the refused connection is over. The box is their
    // context object, so they are disconnected when it is deleted.
    const auto connectionEnded = [this] { closeOnDismiss = false; };
    connect(&socketClient, &SocketClient::disconnected, box, connectionEnded);
    connect(&socketClient, &SocketClient::error, box, connectionEnded);
    connect(&socketClient, &SocketClient::connected, box, connectionEnded);
    connect(box, &QMessageBox::finished, this, [this, logLine] {
        log(logLine, QtDebugMsg);
        if (closeOnDismiss && stateController.is(Connected))
            socketClient.closeConnection();
        closeOnDismiss = false;
    });
    // show() returns at once, so messages and socket signals are handled while the box is open;
    // finished reports its dismissal.
    box->show();
}

// An ordinary refusal moves on to the domain name; when the user is connected elsewhere, no
// further method is tried.
void Ostrel::handleAuthByIp(const QJsonDocument &doc)
{
    const AuthReply reply(doc);
    if (reply.accepted())
        authSucceeded(reply.text("ip"), QString(), ByIp);
    else if (!reportRefusal(doc, ByIp))
        authorize(ByDomain);
}

// The dialog is only shown after a refusal: authorize(ByLogin) would send what the fields hold at
// once, before the user could type.
void Ostrel::handleAuthByDomain(const QJsonDocument &doc)
{
    const AuthReply reply(doc);
    if (reply.accepted())
        authSucceeded(reply.text("ip"), reply.text("info"), ByDomain);
    else if (!reportRefusal(doc, ByDomain))
        loginDialog->show();
}

// No method follows this one, so an ordinary refusal hides the dialog and closes the connection.
void Ostrel::handleAuthByLogin(const QJsonDocument &doc)
{
    const AuthReply reply(doc);
    if (reply.accepted()) {
        authSucceeded(reply.text("ip"), QString(), ByLogin);
    } else if (!reportRefusal(doc, ByLogin)) {
        log(QStringLiteral("All available auth methods has failed"), QtDebugMsg);
        tray.showMessage(tr("Warning"), tr("All auth has failed"));
        loginDialog->hide();
        socketClient.closeConnection();
    }
}

// The common end of the three methods: it starts the statistics and the monitor, then sets the
// LoggedBy state, after which authorize() refuses to run and logout() is allowed.
void Ostrel::authSucceeded(const QString &ip, const QString &info, AuthMethod method)
{
    statisticDialog->setStatusText(tr("Connected to: "));
    statisticDialog->setServerText(config->address);
    requestStatistic(statisticInterval);
    if (!config->noMonitor)
        monitoring->startSlot(config->delay);
    switch (method) {
    case ByIp:
        stateController.setState(LoggedByIp);
        log(QStringLiteral("Success auth by IP-address: ") + ip, QtInfoMsg);
        return;
    case ByDomain:
        stateController.setState(LoggedByDomain);
        log(QStringLiteral("Success auth by domain name: ") + info + QStringLiteral(" from ") + ip, QtInfoMsg);
        return;
    case ByLogin:
        stateController.setState(LoggedByLogin);
        log(QStringLiteral("Success auth by login/pass: ") + info, QtInfoMsg);
        loginDialog->hide();
        // The store may take a moment; the reply's handling ends first.
        QTimer::singleShot(0, this, &Ostrel::keepPassword);
        return;
    }
    log(QStringLiteral("Unknown auth method"), QtWarningMsg);
    log(QStringLiteral("Success auth by unknown method"), QtInfoMsg);
}

void Ostrel::logout()
{
    log(QStringLiteral("Trying to logout from Brontal"), QtInfoMsg);
    if (stateController.is(Disconnected)) {
        log(QStringLiteral("Can't logout from server, because of disconnected"), QtDebugMsg);
        return;
    }
    if (stateController.is(Connected)) {
        log(QStringLiteral("Can't logout from server, because not logged in"), QtDebugMsg);
        return;
    }
    if (!config->noMonitor)
        monitoring->stopSlot();
    // The message goes out before the close, which would leave no connection to carry it.
    socketClient.sendMessage(Messages::logout(), QStringLiteral("logout"));
    socketClient.closeConnection();
    statisticTimer.stop();
    // Without "Remember me" the next login starts from empty fields. Emptying the password also
    // clears passwordHashed through onPasswordChanged(), so what is typed next gets hashed.
    if (config->noSave) {
        loginDialog->setPassword(QString());
        loginDialog->setLogin(QString());
    }
}

void Ostrel::onLoginOkButton()
{
    // The flag is the opposite of the switch: ticked means noSave is false. logout() reads it
    // later to decide whether to empty the fields.
    config->noSave = !loginDialog->isRememberChecked();
    authorize(ByLogin);
}

// Runs for setPassword() as well as for typing, so code that writes a digest into the field must
// set the flag again afterwards, as start() and authorize() do.
void Ostrel::onPasswordChanged()
{
    config->passwordHashed = false;
}
