#pragma once

#include "app/ostrel.h"

class LoginDialog;
class SettingsDialog;
class StatisticDialog;

// Reaches the controller's parts the way the user, the tray and the server would see them.
class OstrelTestAccess
{
public:
    static LoginDialog *loginDialog(Ostrel &ostrel) { return ostrel.loginDialog; }
    static StatisticDialog *statisticDialog(Ostrel &ostrel) { return ostrel.statisticDialog; }
    static SettingsDialog *settingsDialog(Ostrel &ostrel) { return ostrel.settingsDialog; }
    static SystemTray &tray(Ostrel &ostrel) { return ostrel.tray; }
    static SocketClient &socketClient(Ostrel &ostrel) { return ostrel.socketClient; }
};
