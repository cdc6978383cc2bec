#include "monitoring/connectioninfo.h"

#include <QStringBuilder>

QString ConnectionInfo::key() const
{
    return application % srcIp % QString::number(srcPort) % dstIp % QString::number(dstPort);
}

QString ConnectionInfo::toLogString() const
{
    return application % QLatin1Char(':') % protocol % QLatin1Char(':') % state
        % QLatin1String(" LOCAL:  ") % srcIp % QLatin1Char(':') % QString::number(srcPort)
        % QLatin1String(" REMOTE: ") % dstIp % QLatin1Char(':') % QString::number(dstPort)
        % QLatin1String(" PID: ") % QString::number(pid);
}
