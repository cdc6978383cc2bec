/*
 * Starts the Win32 session lock watcher, whose callback leads to onLock, and builds this
 * controller as the platform's event controller.
 */
#include "os/eventcontroller_windows.h"

bool WindowsEventController::registerEventListener()
{
    // Without a running watcher no lock would be heard, so the failure is logged and returned to
    // the caller.
    if (!watcher.start()) {
        logNotRegistered();
        return false;
    }
    log(QStringLiteral("Event listener is registerd"), QtDebugMsg);
    return true;
}

std::unique_ptr<OSEventController> createEventController(QObject *parent, QCoreApplication *application,
                                                         std::function<void()> close, Logger *logger)
{
    return std::make_unique<WindowsEventController>(parent, application, std::move(close), logger);
}
