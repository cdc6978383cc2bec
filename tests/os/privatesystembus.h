#pragma once

#include <QProcess>
#include <QString>

// Starts a dbus-daemon that stands in for the system bus, listening in folder, and sets
// DBUS_SYSTEM_BUS_ADDRESS for this process and the programs it starts. Returns the address,
// empty on failure.
QString startPrivateSystemBus(QProcess &daemon, const QString &folder);
