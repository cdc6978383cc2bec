/*
 * Subscribes a hidden widget's window to session notifications and installs a native event filter
 * that hands locks to onLock(). The filter is created only after a successful registration, so the
 * destructor takes its presence as the sign that there is something to undo.
 */
#include "os/windowseventcontroller.h"

#include <QCoreApplication>
#include <windows.h>
#include <wtsapi32.h>

#include "os/windowseventfilter.h"

std::unique_ptr<QWidget> WindowsEventController::createHiddenWidget()
{
    auto widget = std::make_unique<QWidget>();
    widget->setAttribute(Qt::WA_NativeWindow);
    return widget;
}

WindowsEventController::~WindowsEventController()
{
    if (!filter)
        return;
    application->removeNativeEventFilter(filter.get());
    // Members are destroyed after this body, so the widget still has the window that was
    // registered.
    WTSUnRegisterSessionNotification(reinterpret_cast<HWND>(widget->winId()));
}

bool WindowsEventController::registerEventListener()
{
    // Asking for the handle creates the native window.
    const auto window = reinterpret_cast<HWND>(widget->winId());
    if (!WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION)) {
        logNotRegistered();
        return false;
    }
    log(QStringLiteral("Event listener is registerd"), QtDebugMsg);
    filter = std::make_unique<WindowsEventFilter>(this);
    application->installNativeEventFilter(filter.get());
    return true;
}
