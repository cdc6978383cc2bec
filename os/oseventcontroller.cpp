#include "os/oseventcontroller.h"

#include <QGuiApplication>
#include <QSessionManager>

#include "config/logger.h"

OSEventController::OSEventController(QObject *parent, QCoreApplication *application, std::function<void()> close,
                                     Logger *logger)
    : QObject(parent)
    , application(application)
    , logger(logger)
    , close(std::move(close))
{
#ifndef QT_NO_SESSIONMANAGER
    // The desktop asks running programs to save their work before the session ends.
    if (auto *guiApplication = qobject_cast<QGuiApplication *>(application))
        connect(guiApplication, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { onSessionEnd(); });
#endif
}

void OSEventController::onLock()
{
    closeOnce(QStringLiteral("Event listener: LOCK EVENT"));
}

void OSEventController::onSessionEnd()
{
    closeOnce(QStringLiteral("Event listener: SESSION END"));
}

void OSEventController::closeOnce(const QString &event)
{
    if (lockHandled)
        return;
    log(event, QtDebugMsg);
    // Set before the close runs: the close may spin an event loop in which another event arrives.
    lockHandled = true;
    if (close)
        close();
}

void OSEventController::log(const QString &message, QtMsgType kind) const
{
    if (logger)
        logger->log(message, kind);
}

void OSEventController::logNotRegistered() const
{
    log(QStringLiteral("Event listener is not registerd"), QtDebugMsg);
    log(QStringLiteral("Event listener had not been registered. OS block events can't be cathced"), QtWarningMsg);
}
