/*
 * Declares a settings form: load fills it, and applySettings carries the edited values out.
 */
#pragma once

#include "config/ostrelconfig.h"
#include "ui/dialog.h"

class SettingsDialog : public Dialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(const QString &qmlUrl);

    void load(const OstrelConfig &config);

Q_SIGNALS:
    void applySettings(OstrelSettings settings);

public Q_SLOTS:
    /* Declared as slots so that the scene's signals can be relayed to them by name. */
    void applySlot();
    void onIpSwitch();
    void onDomainSwitch();
    void onLoginSwitch();
    void onBlockSwitch();

private:
    void keepOneAuthMethod(const QString &clicked, const QString &partner, const QString &second);
};
