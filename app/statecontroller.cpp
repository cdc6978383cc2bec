/*
 * Stores the new state before signalling, so directly connected slots read it from state().
 */
#include "app/statecontroller.h"

void StateController::setState(ConnectionState s)
{
    current = s;
    Q_EMIT stateChanged(s);
}
