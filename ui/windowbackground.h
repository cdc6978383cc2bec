#pragma once

class QColor;
class QWindow;

// Gives the native window the colour the system fills it with before its first frame is drawn,
// so that a window that appears shows its own colour at once instead of black.
void setNativeBackground(QWindow &window, const QColor &color);
