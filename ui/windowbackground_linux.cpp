#include "ui/windowbackground.h"

#include <QColor>
#include <QWindow>
#include <QX11Info>
#include <xcb/xcb.h>

void setNativeBackground(QWindow &window, const QColor &color)
{
    // Wayland compositors draw nothing of a surface before its first buffer.
    if (!QX11Info::isPlatformX11())
        return;
    // On Qt's own connection, so that the change reaches the server after the window is made
    // and before it is shown.
    const auto id = xcb_window_t(window.winId());
    // A true-colour pixel; the alpha byte counts only in a window with an alpha channel.
    const uint32_t pixel = color.rgba();
    xcb_change_window_attributes(QX11Info::connection(), id, XCB_CW_BACK_PIXEL, &pixel);
}
