#pragma once

#include <QTemporaryDir>

#include "panelprocess.h"
#include "tests/support/clientprocess.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"

// The real client on the test's desktop with the stand-in panel as its tray, logging in to the
// gateway simulator on an address of its own.
struct PanelClient
{
    QString address = freeLoopbackAddress();
    GatewayProcess gateway;
    QTemporaryDir home;
    PanelProcess panel;
    ClientProcess client{home.path()};

    // Starts the simulator (an empty scenario: the built-in demo), the panel and then the client;
    // returns what went wrong, empty on success.
    QString start(const QStringList &arguments, const QByteArray &scenario = QByteArray())
    {
        const QString error = gateway.start(address, scenario);
        if (!error.isEmpty())
            return error;
        if (!writeSettings(home.path(), gatewaySettings(address)))
            return QStringLiteral("the settings file cannot be written");
        if (!panel.start())
            return QStringLiteral("the panel did not start");
        client.start(arguments);
        return QString();
    }
};
