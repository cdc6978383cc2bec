#pragma once

#include "monitoring/connectiontablereader.h"
#include "monitoring/monitoring.h"

// The monitoring engine on Windows: the IP Helper IPv4 TCP and UDP tables with their owning
// process ids, named from the Tool Help process list and the executables' version resources.
class WindowsMonitor : public Monitoring
{
    Q_OBJECT

public:
    explicit WindowsMonitor(SocketClient *client);
    ~WindowsMonitor() override;

    ConnectionSnapshot readConnections() override;

private:
    static ProcessTable processTable();
    static QString processPath(quint32 pid);
    static QString versionName(const QString &path);
};
