#pragma once

#include <QObject>

#include "common/connectionstate.h"

// Holds the session's one ConnectionState; every setState is signalled, also an unchanged one.
class StateController : public QObject
{
    Q_OBJECT

public:
    ConnectionState state() const { return current; }
    bool is(ConnectionState s) const { return current == s; }
    void setState(ConnectionState s);

Q_SIGNALS:
    void stateChanged(ConnectionState newState);

private:
    ConnectionState current = Disconnected;
};
