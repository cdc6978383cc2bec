#include "os/networkchangewatcher.h"

#include "config/logger.h"

NetworkChangeWatcher::NetworkChangeWatcher(QObject *parent)
    : QObject(parent)
{
    coalesceTimer.setSingleShot(true);
    coalesceTimer.setInterval(CoalesceMs);
    connect(&coalesceTimer, &QTimer::timeout, this, &NetworkChangeWatcher::changed);
}

void NetworkChangeWatcher::setLogger(Logger *newLogger)
{
    logger = newLogger;
}

void NetworkChangeWatcher::noteChange()
{
    // Not restarted by later changes: a network that keeps changing is still looked at every second.
    if (!coalesceTimer.isActive())
        coalesceTimer.start();
}

void NetworkChangeWatcher::log(const QString &message, QtMsgType kind) const
{
    if (logger)
        logger->log(message, kind);
}
