#include "app/displaycheck.h"

// A Windows session always has its desktop.
QString prepareDisplay(int, char **)
{
    return {};
}
