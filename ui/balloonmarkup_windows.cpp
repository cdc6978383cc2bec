#include "ui/balloonmarkup.h"

// Windows draws balloon texts as they are: there is nobody to ask.
BalloonMarkup::BalloonMarkup(QObject *parent)
    : QObject(parent)
{
}

bool BalloonMarkup::takesMarkup() const
{
    return false;
}
