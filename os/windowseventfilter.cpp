/*
 * Picks the session-lock message out of the native Windows messages and calls the controller's
 * onLock() straight from the dispatch.
 */
#include "os/windowseventfilter.h"

#include <windows.h>
#include <wtsapi32.h>

#include "os/oseventcontroller.h"

WindowsEventFilter::~WindowsEventFilter() = default;

bool WindowsEventFilter::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "windows_generic_MSG")
        return false;
    const auto *msg = static_cast<const MSG *>(message);
    // The same message also reports unlocks and logons; wParam tells them apart.
    if (msg->message == WM_WTSSESSION_CHANGE && msg->wParam == WTS_SESSION_LOCK && !controller->lockHandled)
        controller->onLock();
    return false;
}
