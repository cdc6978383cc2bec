#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/connectionstate.h"

class QAction;
class QMenu;
class Logger;
struct OstrelConfig;

// The notification-area icon, its menu and balloons. Holds no logic: menu picks become signals.
class SystemTray : public QObject
{
    Q_OBJECT

public:
    explicit SystemTray(QObject *parent = nullptr);
    ~SystemTray() override;

    void applySettings(const OstrelConfig &config);
    void setLogger(Logger *logger);
    // The client's own balloons: shown at once, in order.
    void showMessage(const QString &title, const QString &message);
    // The server's notices: at most one a second; of those that arrive meanwhile the newest wins.
    void showNotice(const QString &title, const QString &message);

    // For tests: the menu's items in menu order.
    QList<QAction *> actions() const { return menuActions; }

Q_SIGNALS:
    void onConnectClick();
    void onSettingsClick();
    void onStatisticClick();
    void onQuitClick();
    // A balloon has been shown.
    void messageShown(const QString &title, const QString &message);

public Q_SLOTS:
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void onConnectionStateChanged(ConnectionState newState);

private:
    void showState(const QIcon &icon, const QString &connectText);
    void restoreConnectAction();
    void showPendingNotice();

    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *menu = nullptr;
    QAction *settingsAction = nullptr;
    QAction *statusAction = nullptr;
    QAction *connectAction = nullptr;
    QAction *quitAction = nullptr;
    QList<QAction *> menuActions;
    QIcon notConnectedIcon;
    QIcon notLoggedIcon;
    QIcon loggedIcon;
    bool noLogout = false;
    Logger *logger = nullptr;
    QElapsedTimer sinceBalloon;
    QTimer noticeTimer;
    QString pendingTitle;
    QString pendingMessage;
};
