/*
 * Keeps the logger and forwards messages to it; without one they are dropped.
 */
#include "os/sleepwatcher.h"

#include "config/logger.h"

void SleepWatcher::setLogger(Logger *newLogger)
{
    logger = newLogger;
}

void SleepWatcher::log(const QString &message, QtMsgType kind) const
{
    if (logger)
        logger->log(message, kind);
}
