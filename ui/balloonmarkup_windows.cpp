#include "ui/balloonmarkup.h"

// Windows draws balloon texts as they are.
bool balloonsTakeMarkup()
{
    return false;
}
