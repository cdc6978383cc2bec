#pragma once

#include <QAbstractNativeEventFilter>

class OSEventController;

// Sees the native messages that Qt dispatches and tells its controller of a lock.
class OSEventFilter : public QAbstractNativeEventFilter
{
public:
    explicit OSEventFilter(OSEventController *controller)
        : controller(controller)
    {
    }

protected:
    OSEventController *controller;
};
