#include "ui/settingsdialog.h"

#include <QCoreApplication>

#include "ui/qmlbridge.h"

SettingsDialog::SettingsDialog(const QString &qmlUrl)
    : Dialog(qmlUrl, nullptr)
{
    ipSwitch = findItem(QStringLiteral("authByIpSwitch"));
    domainSwitch = findItem(QStringLiteral("authByDomainSwitch"));
    loginSwitch = findItem(QStringLiteral("authByLoginSwitch"));

    connectQmlSignal(rootItem, "applyButtonPressed()", this, "applySlot()");
    connectQmlSignal(rootItem, "ipAuthChanged()", this, "onIpSwitch()");
    connectQmlSignal(rootItem, "domainAuthChanged()", this, "onDomainSwitch()");
    connectQmlSignal(rootItem, "loginAuthChanged()", this, "onLoginSwitch()");
    connectQmlSignal(rootItem, "blockSwitchChanged()", this, "onBlockSwitch()");

    view.setTitle(QCoreApplication::translate("QObject", "Ostrel settings"));
}

void SettingsDialog::load(const OstrelConfig &config)
{
    setItemProperty(findItem(QStringLiteral("connectField")), "text", config.address);
    setItemProperty(findItem(QStringLiteral("blockSwitch")), "checked", !config.noClose);
    setItemProperty(findItem(QStringLiteral("logsSwitch")), "checked", config.logs == QLatin1String("DEBUG"));
    setItemProperty(ipSwitch, "checked", !config.noAuto);
    setItemProperty(domainSwitch, "checked", !config.noDomain);
    setItemProperty(loginSwitch, "checked", !config.noManual);
    setItemProperty(findItem(QStringLiteral("reconnectsField")), "text", QString::number(config.maxReconnects));
}

void SettingsDialog::applySlot()
{
    const auto checked = [this](const char *name) {
        return itemProperty(findItem(QLatin1String(name)), "checked").toBool();
    };

    OstrelSettings settings;
    settings.address = itemProperty(findItem(QStringLiteral("connectField")), "text").toString();
    settings.closeOnBlock = checked("blockSwitch");
    settings.saveLogs = checked("logsSwitch");
    settings.authByIp = checked("authByIpSwitch");
    settings.authByDomain = checked("authByDomainSwitch");
    settings.authByLogin = checked("authByLoginSwitch");
    // Not a number, as for an empty field, gives 0.
    settings.maxReconnects = itemProperty(findItem(QStringLiteral("reconnectsField")), "text").toString().toInt(nullptr, 10);

    Q_EMIT applySettings(settings);
    hide();
}

void SettingsDialog::onIpSwitch()
{
    keepOneAuthMethod(ipSwitch, domainSwitch, loginSwitch);
}

void SettingsDialog::onDomainSwitch()
{
    keepOneAuthMethod(domainSwitch, ipSwitch, loginSwitch);
}

void SettingsDialog::onLoginSwitch()
{
    keepOneAuthMethod(loginSwitch, ipSwitch, domainSwitch);
}

void SettingsDialog::onBlockSwitch()
{
    QObject *blockImage = findItem(QStringLiteral("blockImage"));
    setItemProperty(blockImage, "visible", !itemProperty(blockImage, "visible").toBool());
}

// Setting checked from here emits no click signal in the scene, so this never re-enters itself.
void SettingsDialog::keepOneAuthMethod(QObject *clicked, QObject *partner, QObject *second)
{
    const auto isChecked = [](const QObject *item) { return itemProperty(item, "checked").toBool(); };
    if (isChecked(clicked))
        return;
    if (!isChecked(partner) && !isChecked(second))
        setItemProperty(partner, "checked", true);
}
