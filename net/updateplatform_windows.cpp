/*
 * Supplies the value of Messages::UpdatePlatform for Windows.
 */
#include "net/messages.h"

const char Messages::UpdatePlatform[] = "WINDOWS";
