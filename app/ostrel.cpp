/*
 * Wires the session's components together and runs the life of a connection: start, connect,
 * disconnect and retry. start() settles the server address, fills the dialogs and makes the first
 * attempt; from then on signals drive the work. A connection leads to the update check, and a
 * socket error to a pause on the reconnect timer and another attempt. The state controller holds
 * the state that the handlers test and the tray follows. start() must come before any handler that
 * reads the configuration, because it sets the pointer to it.
 */
#include "app/ostrel.h"

#include <QMessageBox>

#include "app/defaultgateway.h"
#include "common/intervals.h"
#include "config/credentialstore.h"
#include "config/logger.h"
#include "monitoring/monitoring.h"
#include "ui/logindialog.h"
#include "ui/settingsdialog.h"
#include "ui/statisticdialog.h"

Ostrel::Ostrel()
    : credentials(&CredentialStore::system())
    , statisticInterval(Intervals::statisticMs())
{
    connect(&updater, &Updater::updateReady, this, &Ostrel::onUpdateReady);
    connect(&updater, &Updater::updateFailed, this, &Ostrel::onUpdateFailed);
    connect(&socketClient, &SocketClient::error, this, &Ostrel::onSocketError);
    connect(&socketClient, &SocketClient::incomingMessage, this, &Ostrel::onIncomingMessage);
    connect(&socketClient, &SocketClient::connected, this, &Ostrel::onConnected);
    connect(&socketClient, &SocketClient::disconnected, this, &Ostrel::onDisconnected);
    connect(&tray, &SystemTray::onConnectClick, this, &Ostrel::onTrayConnect);
    connect(&tray, &SystemTray::onSettingsClick, this, &Ostrel::onTraySettings);
    connect(&tray, &SystemTray::onStatisticClick, this, &Ostrel::onTrayStatistic);
    connect(&tray, &SystemTray::onQuitClick, this, &Ostrel::onTrayQuit);
    connect(&statisticTimer, &QTimer::timeout, this, &Ostrel::onStatisticCollection);
    connect(&reconnectTimer, &QTimer::timeout, this, &Ostrel::onConnectRequest);
    // The wait for the update reply ends once; the repeating reconnect timer is stopped by hand in
    // onConnectRequest().
    updateReplyTimer.setSingleShot(true);
    connect(&updateReplyTimer, &QTimer::timeout, this, &Ostrel::onUpdateReplyMissing);
    connect(&stateController, &StateController::stateChanged, &tray, &SystemTray::onConnectionStateChanged);

    loginDialog = new LoginDialog(QStringLiteral("qrc:/loginDialog.qml"));
    statisticDialog = new StatisticDialog(QStringLiteral("qrc:/statisticDialog.qml"));
    settingsDialog = new SettingsDialog(QStringLiteral("qrc:/settingsDialog.qml"));
    monitoring = createMonitor(&socketClient);

    connect(loginDialog, &LoginDialog::onOkButtonSignal, this, &Ostrel::onLoginOkButton);
    connect(loginDialog, &LoginDialog::onPasswordChanged, this, &Ostrel::onPasswordChanged);
    connect(settingsDialog, &SettingsDialog::applySettings, this, &Ostrel::onApplySettings);
}

Ostrel::~Ostrel()
{
    // The box deletes itself when closed, which leaves this QPointer null and the delete without
    // effect. The monitor was given the socket client, a member that still exists while this body
    // runs.
    delete secondConnectionBox;
    delete monitoring;
    delete loginDialog;
    delete statisticDialog;
    delete settingsDialog;
}

// Only the pointer is kept, so the logger must outlive this object.
void Ostrel::setLogger(Logger *logger)
{
    this->logger = logger;
    updater.setLogger(logger);
    socketClient.setLogger(logger);
    tray.setLogger(logger);
    monitoring->setLogger(logger);
}

void Ostrel::log(const QString &message, QtMsgType kind) const
{
    if (logger)
        logger->log(message, kind);
}

void Ostrel::start(OstrelConfig &config)
{
    // The caller's object is kept, not a copy: it must outlive this one, and later logins write
    // their name and digest into it.
    this->config = &config;
    reconnectTimer.setInterval(Intervals::reconnectMs());
    updateSkipped = false;
    autoUpdate = !config.noUpdate;
    tray.applySettings(config);
    stateController.setState(Disconnected);
    statisticDialog->setStatusText(tr("Disconnected"));
    statisticDialog->setServerText(QString());

    if (config.address.isEmpty()) {
        log(QStringLiteral("Can't get Brontal address from setting or CLI arguments. Trying to get it from OS"), QtWarningMsg);
        config.address = defaultGateway();
        followedGateway = config.address;
        log(QStringLiteral("New IP address:") + config.address, QtDebugMsg);
        if (!config.address.isEmpty())
            log(QStringLiteral("Brontal ip-address is set to: ") + config.address, QtInfoMsg);
        else
            log(QStringLiteral("Can't get Brontal ip-address from any sources. You can set it manualy at settings"), QtDebugMsg);
    }

    // Comes after the address is settled, so the dialog is given the gateway found above.
    settingsDialog->load(config);
    // A login kept without its password (a store that refused it or cannot be read now) was not
    // remembered, and the switch says so.
    const bool remembered = !config.noSave && (config.savedLogin.isEmpty() || !config.savedPassword.isEmpty());
    loginDialog->fill(config.savedLogin, config.savedPassword, remembered, config.locale);
    // Filling the password field cleared the flag through onPasswordChanged.
    config.passwordHashed = !config.savedPassword.isEmpty();
    // The certificate is handed over before startConnection(), so the first attempt already has
    // it.
    socketClient.setTrustedCertificate(config.trustedCertificate);
    updater.setTrustedCertificate(config.trustedCertificate);
    updater.removeLeftoverDownload();
    startConnection();
}

void Ostrel::startConnection()
{
    // An attempt started by hand replaces the one the timer would make.
    reconnectTimer.stop();
    statisticDialog->setStatusText(tr("Connecting to: "));
    statisticDialog->setServerText(config->address);
    tray.setServer(config->address);
    socketClient.connectToServer(config->address);
}

void Ostrel::onConnected()
{
    log(QStringLiteral("Connected to auth server: ") + config->address, QtInfoMsg);
    tray.showMessage(tr("Connected"), tr("server: ") + config->address);
    // Connected means linked but not logged in: authorize() works in this state alone, and
    // logout() refuses in it.
    stateController.setState(Connected);
    checkUpdates();
}

// Shared by a deliberate close and a socket error; whether to try again is left to the caller.
void Ostrel::showDisconnected()
{
    // Left running, the timer could later fail a newer connection that it was not started for.
    updateReplyTimer.stop();
    stateController.setState(Disconnected);
    statisticDialog->setStatusText(tr("Disconnected"));
    statisticDialog->setServerText(QString());
    tray.showMessage(tr("Disconnected"), tr("server: ") + config->address);
    if (!config->noMonitor)
        monitoring->stopSlot();
    statisticDialog->setDayStatistic(0, 0, 0);
    statisticDialog->setWeekStatistic(0, 0, 0);
    statisticDialog->setMonthStatistic(0, 0, 0);
}

void Ostrel::onDisconnected()
{
    // The client closed the connection itself: it stays closed until the user chooses Connect.
    showDisconnected();
}

// The socket client logs the error itself.
void Ostrel::onSocketError(QString)
{
    showDisconnected();
    if (closing)
        return;
    const int max = config->maxReconnects;
    // Zero means no limit. With a limit of 2, counting from 0, the first two errors find 0 and 1
    // and start the timer; the third finds 2 and gives up.
    if (max != 0 && reconnectCount >= max) {
        log(QStringLiteral("Number of allowed reconnection attempts reached. No more tries."), QtDebugMsg);
        return;
    }
    log(QStringLiteral("Make %1 attempt to reconnect").arg(reconnectCount + 1), QtDebugMsg);
    if (max != 0)
        ++reconnectCount;
    reconnectTimer.start();
}

void Ostrel::onUpdateReplyMissing()
{
    socketClient.failConnection(QStringLiteral("The server did not answer the update check within ")
                                + Intervals::inSeconds(updateReplyTimer.interval()));
}

void Ostrel::onConnectRequest()
{
    // The timer repeats, so without this stop one error would bring a request at every interval.
    if (reconnectTimer.isActive())
        reconnectTimer.stop();
    // Saving at exit may run an event loop in which a retry that was due must not connect.
    if (closing)
        return;
    if (stateController.is(Disconnected))
        startConnection();
}
