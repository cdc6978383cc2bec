#include "ui/systemtray.h"

#include <QAction>
#include <QMenu>

#include "app/intervals.h"
#include "app/version.h"
#include "config/ostrelconfig.h"
#include "ui/brand.h"

namespace {
constexpr int BalloonTimeoutMs = 5000;
constexpr QSize TrayPictureSize(16, 16);

// A long text keeps the tray busy for long and helps nobody.
QString shown(const QString &text)
{
    if (text.size() <= Intervals::ShownTextLength)
        return text;
    return text.left(Intervals::ShownTextLength - 1) + QChar(0x2026);
}
} // namespace

SystemTray::SystemTray(QObject *parent)
    : QObject(parent)
{
    connectAction = new QAction(tr("Connect"), this);
    settingsAction = new QAction(tr("Settings"), this);
    statusAction = new QAction(tr("Status"), this);
    quitAction = new QAction(tr("Quit"), this);
    connect(connectAction, &QAction::triggered, this, &SystemTray::onConnectClick);
    connect(settingsAction, &QAction::triggered, this, &SystemTray::onSettingsClick);
    connect(statusAction, &QAction::triggered, this, &SystemTray::onStatisticClick);
    connect(quitAction, &QAction::triggered, this, &SystemTray::onQuitClick);

    menu = new QMenu;
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    auto *versionAction = new QAction(QString::fromLatin1(APP_VERSION), this);
    versionAction->setEnabled(false);

    menuActions = {connectAction, statusAction, settingsAction, versionAction, separator, quitAction};
    menu->addActions(menuActions);
    menu->setDefaultAction(connectAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(menu);

    noticeTimer.setSingleShot(true);
    connect(&noticeTimer, &QTimer::timeout, this, &SystemTray::showPendingNotice);
}

SystemTray::~SystemTray()
{
    // Qt frees the items of the menu it publishes on the desktop only as actions leave the menu.
    menu->clear();
    delete menu;
}

void SystemTray::applySettings(const OstrelConfig &config)
{
    const QString prefix = QStringLiteral(":/files/resources/") + brandFor(config.locale).trayPrefix;
    notConnectedIcon.addFile(prefix + QStringLiteral("_notconnected.png"), TrayPictureSize);
    notLoggedIcon.addFile(prefix + QStringLiteral("_notlogged.png"), TrayPictureSize);
    loggedIcon.addFile(prefix + QStringLiteral("_logged.png"), TrayPictureSize);

    if (config.noExit) {
        menu->removeAction(quitAction);
        menuActions.removeAll(quitAction);
    }
    noLogout = config.noLogout;

    trayIcon->setIcon(notConnectedIcon);
    trayIcon->setVisible(true);
}

void SystemTray::setLogger(Logger *logger)
{
    this->logger = logger;
}

void SystemTray::showMessage(const QString &title, const QString &message)
{
    if (!trayIcon)
        return;
    const QString shownTitle = shown(title);
    const QString shownMessage = shown(message);
    trayIcon->showMessage(shownTitle, shownMessage, QSystemTrayIcon::Information, BalloonTimeoutMs);
    sinceBalloon.start();
    Q_EMIT messageShown(shownTitle, shownMessage);
}

void SystemTray::showNotice(const QString &title, const QString &message)
{
    pendingTitle = title;
    pendingMessage = message;
    if (noticeTimer.isActive())
        return;
    const qint64 wait = sinceBalloon.isValid() ? Intervals::NoticeGap - sinceBalloon.elapsed() : 0;
    if (wait <= 0)
        showPendingNotice();
    else
        noticeTimer.start(int(wait));
}

void SystemTray::showPendingNotice()
{
    showMessage(pendingTitle, pendingMessage);
}

void SystemTray::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    Q_UNUSED(reason)
}

void SystemTray::onConnectionStateChanged(ConnectionState newState)
{
    switch (newState) {
    case Disconnected:
        showState(notConnectedIcon, tr("Connect"));
        restoreConnectAction();
        break;
    case Connected:
        showState(notLoggedIcon, tr("Login"));
        restoreConnectAction();
        break;
    case LoggedByIp:
    case LoggedByDomain:
    case LoggedByLogin:
        showState(loggedIcon, tr("Disconnect"));
        if (noLogout) {
            menu->removeAction(connectAction);
            menuActions.removeOne(connectAction);
        }
        break;
    }
}

void SystemTray::showState(const QIcon &icon, const QString &connectText)
{
    trayIcon->setIcon(icon);
    trayIcon->setVisible(true);
    connectAction->setText(connectText);
}

// Back from a logged-in state the first item returns to the top of the menu. The actions
// survive clearing the menu because the tray is their parent.
void SystemTray::restoreConnectAction()
{
    if (!noLogout || menuActions.contains(connectAction))
        return;
    menuActions.prepend(connectAction);
    menu->clear();
    menu->addActions(menuActions);
    menu->setDefaultAction(connectAction);
}
