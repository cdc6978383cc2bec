#pragma once

#include "os/oseventfilter.h"

// Passes the session-lock message of this session to the controller; never consumes a message.
class WindowsEventFilter : public OSEventFilter
{
public:
    using OSEventFilter::OSEventFilter;
    ~WindowsEventFilter() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;
};
