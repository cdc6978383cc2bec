#pragma once

// Every int is a value of the type, so that a state outside the list can reach the code that ignores it.
enum ConnectionState : int {
    Disconnected = 0,
    Connected = 1,
    LoggedByIp = 2,
    LoggedByDomain = 3,
    LoggedByLogin = 4,
};

enum AuthMethod {
    ByIp = 0,
    ByDomain = 1,
    ByLogin = 2,
};

inline bool isLoggedIn(ConnectionState state)
{
    return state == LoggedByIp || state == LoggedByDomain || state == LoggedByLogin;
}
