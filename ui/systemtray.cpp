#include "ui/systemtray.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QImageReader>
#include <QMenu>

#include "common/intervals.h"
#include "common/version.h"
#include "config/ostrelconfig.h"
#include "ui/brand.h"

namespace {
constexpr int BalloonTimeoutMs = 5000;
// The sizes panels ask for, from a small panel to a large screen at twice the scale.
constexpr int TraySizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
const QChar Ellipsis(0x2026);

// A long or tall text keeps the tray busy for long and helps nobody; a balloon taller than the
// screen is not shown at all.
QString shown(const QString &text)
{
    QString cut = text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > Intervals::ShownTextLines)
        cut = QStringList(lines.mid(0, Intervals::ShownTextLines)).join(QLatin1Char('\n')) + Ellipsis;
    if (cut.size() > Intervals::ShownTextLength)
        cut = cut.left(Intervals::ShownTextLength - 1) + Ellipsis;
    return cut;
}

// Qt's own balloon, drawn where no notification server takes them, closes with a button that
// shows a picture and no text: a screen reader would read it as a button without a name.
void nameBalloonCloseButton(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->inherits("QBalloonTip"))
            continue;
        for (QAbstractButton *button : widget->findChildren<QAbstractButton *>()) {
            if (button->text().isEmpty() && button->accessibleName().isEmpty())
                button->setAccessibleName(name);
        }
    }
}

QString escapedIf(bool markup, const QString &text)
{
    return markup ? text.toHtmlEscaped() : text;
}

// One picture for each size: the brand's picture of its own size, drawn from the same source for the others.
QIcon trayPicture(const QString &prefix, const QString &state)
{
    const QString ownSize = QStringLiteral(":/files/resources/%1_%2.png").arg(prefix, state);
    const int ownWidth = QImageReader(ownSize).size().width();
    QIcon icon;
    for (int size : TraySizes) {
        icon.addFile(size == ownWidth ? ownSize : QStringLiteral(":/files/resources/tray/%1_%2_%3.png").arg(prefix, state).arg(size),
                     QSize(size, size));
    }
    return icon;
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
    connect(trayIcon, &QSystemTrayIcon::activated, this, &SystemTray::onTrayActivated);
    connect(&balloons, &BalloonQueue::due, this, &SystemTray::showBalloon);
    // Balloons wait while the notification server is asked whether it draws markup.
    connect(&markup, &BalloonMarkup::answerPendingChanged, &balloons, &BalloonQueue::setHeld);
    balloons.setHeld(markup.answerPending());
    updateToolTip();
}

SystemTray::~SystemTray()
{
    // Qt frees the items of the menu it publishes on the desktop only as actions leave the menu.
    menu->clear();
    delete menu;
}

void SystemTray::applySettings(const OstrelConfig &config)
{
    const QString prefix = brandFor(config.locale).trayPrefix;
    notConnectedIcon = trayPicture(prefix, QStringLiteral("notconnected"));
    notLoggedIcon = trayPicture(prefix, QStringLiteral("notlogged"));
    loggedIcon = trayPicture(prefix, QStringLiteral("logged"));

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
    balloons.add({title, message, false});
}

void SystemTray::showNotice(const QString &title, const QString &message)
{
    balloons.add({title, message, true});
}

void SystemTray::showBalloon(const QString &title, const QString &message)
{
    if (!trayIcon)
        return;
    const QString shownTitle = shown(title);
    const QString shownMessage = shown(message);
    const bool escape = markup.takesMarkup();
    trayIcon->showMessage(escapedIf(escape, shownTitle), escapedIf(escape, shownMessage), QSystemTrayIcon::Information,
                          BalloonTimeoutMs);
    nameBalloonCloseButton(tr("Close"));
    Q_EMIT messageShown(shownTitle, shownMessage);
}

void SystemTray::setServer(const QString &address)
{
    server = address;
    updateToolTip();
}

void SystemTray::updateToolTip()
{
    const QString brand = QCoreApplication::translate("QObject", "Ostrel");
    QString toolTip;
    switch (shownState) {
    case Disconnected:
        toolTip = server.isEmpty() ? tr("%1 — not connected").arg(brand) : tr("%1 — not connected to %2").arg(brand, server);
        break;
    case Connected:
        toolTip = tr("%1 — connected to %2, not logged in").arg(brand, server);
        break;
    case LoggedByIp:
    case LoggedByDomain:
    case LoggedByLogin:
        toolTip = tr("%1 — logged in to %2").arg(brand, server);
        break;
    }
    trayIcon->setToolTip(toolTip);
}

// A click on the icon opens the menu, as on panels that open it themselves: the menu alone
// carries the commands.
void SystemTray::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger && !menu->isVisible())
        menu->popup(QCursor::pos());
}

void SystemTray::onConnectionStateChanged(ConnectionState newState)
{
    switch (newState) {
    case Disconnected:
        showState(newState, notConnectedIcon, tr("Connect"));
        restoreConnectAction();
        break;
    case Connected:
        showState(newState, notLoggedIcon, tr("Login"));
        restoreConnectAction();
        break;
    case LoggedByIp:
    case LoggedByDomain:
    case LoggedByLogin:
        showState(newState, loggedIcon, tr("Disconnect"));
        if (noLogout) {
            menu->removeAction(connectAction);
            menuActions.removeOne(connectAction);
        }
        break;
    }
}

void SystemTray::showState(ConnectionState state, const QIcon &icon, const QString &connectText)
{
    shownState = state;
    updateToolTip();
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
