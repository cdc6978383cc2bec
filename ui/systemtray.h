#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>

#include "common/connectionstate.h"
#include "common/intervals.h"
#include "ui/balloonmarkup.h"
#include "ui/balloonqueue.h"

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
    // Balloons are shown one after another in the order they come, at most one a second: the
    // client's own, and the server's notices, which go first when too many wait.
    void showMessage(const QString &title, const QString &message);
    void showNotice(const QString &title, const QString &message);
    // The server the state in the tooltip refers to.
    void setServer(const QString &address);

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
    void showState(ConnectionState state, const QIcon &icon, const QString &connectText);
    void restoreConnectAction();
    void showBalloon(const QString &title, const QString &message);
    void updateToolTip();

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
    BalloonQueue balloons{Intervals::NoticeGap};
    BalloonMarkup markup;
    ConnectionState shownState = Disconnected;
    QString server;
};
