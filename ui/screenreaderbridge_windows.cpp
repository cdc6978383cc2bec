#include "ui/screenreaderbridge.h"

// Windows asks the client's windows for their accessibility itself; there is no bus to join.
void prepareScreenReaderBridge() {}
