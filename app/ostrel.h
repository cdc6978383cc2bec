#pragma once

#include <QJsonDocument>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <optional>

#include "app/statecontroller.h"
#include "config/ostrelconfig.h"
#include "net/socketclient.h"
#include "ui/systemtray.h"
#include "update/updater.h"

class CredentialStore;
class Logger;
class Monitoring;
class QMessageBox;
class LoginDialog;
class StatisticDialog;
class SettingsDialog;

// The session controller: owns every long-lived component and drives connection,
// authentication, server messages and the user's commands.
class Ostrel : public QObject
{
    Q_OBJECT
    friend class OstrelTestAccess;

public:
    Ostrel();
    ~Ostrel() override;

    void setLogger(Logger *logger);
    // Where "Remember me" keeps the password digest: the system's store unless a test gives another.
    void setCredentialStore(CredentialStore *store) { credentials = store; }
    void start(OstrelConfig &config);
    void startConnection();
    void closeApplication();

    void authorize(AuthMethod method);
    void logout();

    ConnectionState state() const { return stateController.state(); }

public Q_SLOTS:
    void onUpdateReady();
    void onUpdateFailed();
    void onConnected();
    void onDisconnected();
    void onSocketError(QString error);
    void onIncomingMessage(QString message);
    void onTrayConnect();
    void onTraySettings();
    void onTrayStatistic();
    void onTrayQuit();
    // Sleep, resume and a changing network (ostrel_systemevents.cpp).
    void onSystemSleep();
    void onSystemResume();
    void onNetworkChanged();

private Q_SLOTS:
    void onLoginOkButton();
    void onPasswordChanged();
    void onStatisticCollection();
    void onConnectRequest();
    void onApplySettings(OstrelSettings settings);

private:
    void log(const QString &message, QtMsgType kind) const;
    void showDisconnected();
    void onUpdateReplyMissing();
    static QJsonDocument parseMessage(const QString &text, QString &error);
    void checkUpdates();
    void handleGetUpdates(const QJsonDocument &doc);
    bool mayReplaceItself(const QString &version);
    void handleStat(const QJsonDocument &doc);
    void handleBaloon(const QJsonDocument &doc);
    void handleAuthByIp(const QJsonDocument &doc);
    void handleAuthByDomain(const QJsonDocument &doc);
    void handleAuthByLogin(const QJsonDocument &doc);
    bool reportRefusal(const QJsonDocument &doc, AuthMethod method);
    void refuseSecondConnection(const QString &logLine);
    void authSucceeded(const QString &ip, const QString &info, AuthMethod method);
    void requestStatistic(int intervalMs);
    QString saveSettings(QString &folder);
    void keepPassword();
    bool wantsConnection() const;
    void leaveServer();
    QString newDefaultGateway() const;
    void useAddress(const QString &address);
    bool localAddressGone() const;

    StateController stateController;
    Logger *logger = nullptr;
    CredentialStore *credentials;
    Updater updater;
    SocketClient socketClient;
    OstrelConfig *config = nullptr;
    bool updateSkipped = false;
    SystemTray tray;
    Monitoring *monitoring = nullptr;
    QTimer statisticTimer;
    QTimer reconnectTimer;
    // A server that completes the handshake and never answers the update check.
    QTimer updateReplyTimer;
    bool autoUpdate = true;
    // A client that does not replace itself tells of each announced version once, and why once.
    QSet<QString> announcedVersions;
    bool selfReplacementRefusalLogged = false;
    int reconnectCount = 0;
    int statisticInterval;
    LoginDialog *loginDialog = nullptr;
    StatisticDialog *statisticDialog = nullptr;
    SettingsDialog *settingsDialog = nullptr;
    // The box saying that the user is connected elsewhere, while it is open, and whether
    // dismissing it still ends the connection that was refused.
    QPointer<QMessageBox> secondConnectionBox;
    bool closeOnDismiss = false;
    // Set once closing has begun: from then on nothing incoming is handled.
    bool closing = false;
    // Between the notice of sleep and the one of resume; whether resuming connects again.
    bool asleep = false;
    bool connectOnResume = false;
    // Set when the server's address was taken from the default gateway at start: the gateway it
    // follows, which may be empty when there was none.
    std::optional<QString> followedGateway;
};
