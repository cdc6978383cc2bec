// What the client does when the machine goes to sleep, wakes up, or moves to another network.
#include <QNetworkInterface>

#include "app/defaultgateway.h"
#include "app/ostrel.h"
#include "ui/settingsdialog.h"

void Ostrel::onSystemSleep()
{
    if (asleep)
        return;
    log(QStringLiteral("System is going to sleep"), QtInfoMsg);
    asleep = true;
    connectOnResume = wantsConnection();
    // No attempt may go out into a sleeping network; resuming makes the one attempt.
    reconnectTimer.stop();
    leaveServer();
}

void Ostrel::onSystemResume()
{
    if (closing)
        return;
    if (!asleep) {
        log(QStringLiteral("System has resumed without going to sleep: nothing to do"), QtDebugMsg);
        return;
    }
    asleep = false;
    log(QStringLiteral("System has resumed"), QtInfoMsg);
    if (!connectOnResume) {
        log(QStringLiteral("The connection was closed before sleep and stays closed"), QtDebugMsg);
        return;
    }
    const QString gateway = newDefaultGateway();
    if (!gateway.isEmpty())
        useAddress(gateway);
    // Like a start: this attempt is not counted, and the ones after it have the whole allowance.
    reconnectCount = 0;
    startConnection();
}

void Ostrel::onNetworkChanged()
{
    // Resuming looks at the network itself; a client that is closing connects nowhere.
    if (asleep || closing)
        return;
    log(QStringLiteral("Network configuration has changed"), QtDebugMsg);
    const QString gateway = newDefaultGateway();
    if (!gateway.isEmpty()) {
        const bool connect = wantsConnection() || config->address.isEmpty();
        leaveServer();
        useAddress(gateway);
        if (connect)
            startConnection();
        return;
    }
    if (localAddressGone()) {
        log(QStringLiteral("Local address of the connection is gone: ") + socketClient.localAddress().toString(),
            QtInfoMsg);
        // Nothing sent from that address can arrive any more, a logout neither.
        socketClient.closeConnection();
        startConnection();
        return;
    }
    if (stateController.is(Disconnected) && reconnectTimer.isActive()) {
        log(QStringLiteral("Reconnecting at once on the changed network"), QtDebugMsg);
        startConnection();
    }
}

bool Ostrel::wantsConnection() const
{
    // A connection that the client closed itself (logout, refused login, no tries left) stays closed.
    return !stateController.is(Disconnected) || reconnectTimer.isActive() || socketClient.isActive();
}

void Ostrel::leaveServer()
{
    if (!stateController.is(Disconnected) && !stateController.is(Connected))
        logout(); // while the connection still works, so the gateway frees the address at once
    else if (socketClient.isActive())
        socketClient.closeConnection();
}

QString Ostrel::newDefaultGateway() const
{
    // Only an address that came from the gateway at start, and that the user has not changed since.
    if (!followedGateway || *followedGateway != config->address)
        return {};
    const QString gateway = defaultGateway();
    return gateway != config->address ? gateway : QString();
}

void Ostrel::useAddress(const QString &address)
{
    log(QStringLiteral("Default gateway has changed. Brontal ip-address is set to: ") + address, QtInfoMsg);
    config->address = address;
    followedGateway = address;
    // The settings dialog shows the address; a stale one would come back as the user's change.
    settingsDialog->load(*config);
}

bool Ostrel::localAddressGone() const
{
    const QHostAddress local = socketClient.localAddress();
    return !local.isNull() && !QNetworkInterface::allAddresses().contains(local);
}
