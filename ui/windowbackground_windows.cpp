#include "ui/windowbackground.h"

// Windows paints a new window with its class brush, which Qt sets; nothing to add.
void setNativeBackground(QWindow &, const QColor &)
{
}
