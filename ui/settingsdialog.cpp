/*
 * Edits the settings in a scene and hands the result back as one signal. The load method writes a
 * configuration into the fields; applySlot reads them into a fresh OstrelSettings, emits it and
 * hides the dialog. Changes of the three authentication switches run through keepOneAuthMethod,
 * which turns one on again when none is left on.
 */
#include "ui/settingsdialog.h"

#include <QCoreApplication>

#include "config/settingslayers.h"

namespace {
const QString ConnectField = QStringLiteral("connectField");
const QString BlockSwitch = QStringLiteral("blockSwitch");
const QString LogsSwitch = QStringLiteral("logsSwitch");
const QString IpSwitch = QStringLiteral("authByIpSwitch");
const QString DomainSwitch = QStringLiteral("authByDomainSwitch");
const QString LoginSwitch = QStringLiteral("authByLoginSwitch");
const QString ReconnectsField = QStringLiteral("reconnectsField");
const QString BlockImage = QStringLiteral("blockImage");
} // namespace

SettingsDialog::SettingsDialog(const QString &qmlUrl)
    : Dialog(qmlUrl, nullptr)
{
    // The slots are named by text and looked up at run time, so renaming one means changing its
    // string here too.
    relayRootSignal("applyButtonPressed()", "applySlot()");
    relayRootSignal("ipAuthChanged()", "onIpSwitch()");
    relayRootSignal("domainAuthChanged()", "onDomainSwitch()");
    relayRootSignal("loginAuthChanged()", "onLoginSwitch()");
    relayRootSignal("blockSwitchChanged()", "onBlockSwitch()");
    setTitle(QCoreApplication::translate("QObject", "Ostrel settings"));
}

void SettingsDialog::load(const OstrelConfig &config)
{
    setItemValue(ConnectField, "text", config.address);
    // The configuration says what is forbidden and the switch what is allowed, so noClose true
    // shows it off; noAuto, noDomain and noManual are turned round the same way below.
    setItemValue(BlockSwitch, "checked", !config.noClose);
    // The match is exact and case-sensitive: "debug", like any other value, shows the switch off.
    setItemValue(LogsSwitch, "checked", config.logs == QLatin1String("DEBUG"));
    setItemValue(IpSwitch, "checked", !config.noAuto);
    setItemValue(DomainSwitch, "checked", !config.noDomain);
    setItemValue(LoginSwitch, "checked", !config.noManual);
    setItemValue(ReconnectsField, "text", QString::number(config.maxReconnects));
    setItemValue(QString(), "locked", lockedMembers(config));
}

void SettingsDialog::applySlot()
{
    const auto checked = [this](const QString &name) { return itemValue(name, "checked").toBool(); };

    OstrelSettings settings;
    settings.address = itemValue(ConnectField, "text").toString();
    settings.closeOnBlock = checked(BlockSwitch);
    settings.saveLogs = checked(LogsSwitch);
    settings.authByIp = checked(IpSwitch);
    settings.authByDomain = checked(DomainSwitch);
    settings.authByLogin = checked(LoginSwitch);
    // Not a number, as for an empty field, gives 0.
    settings.maxReconnects = itemValue(ReconnectsField, "text").toString().toInt(nullptr, 10);

    Q_EMIT applySettings(settings);
    hide();
}

void SettingsDialog::onIpSwitch()
{
    keepOneAuthMethod(IpSwitch, DomainSwitch, LoginSwitch);
}

// The order of the arguments is the order of fallback: here the IP switch is tried first, then the
// login one.
void SettingsDialog::onDomainSwitch()
{
    keepOneAuthMethod(DomainSwitch, IpSwitch, LoginSwitch);
}

void SettingsDialog::onLoginSwitch()
{
    keepOneAuthMethod(LoginSwitch, IpSwitch, DomainSwitch);
}

void SettingsDialog::onBlockSwitch()
{
    setItemValue(BlockImage, "visible", !itemValue(BlockImage, "visible").toBool());
}

// Setting checked from here emits no click signal in the scene, so this never re-enters itself.
void SettingsDialog::keepOneAuthMethod(const QString &clicked, const QString &partner, const QString &second)
{
    const auto isChecked = [this](const QString &name) { return itemValue(name, "checked").toBool(); };
    // One switch on is enough, and several may be. When IP goes off with the other two already
    // off, the domain switch comes on if it is enabled, otherwise the login one.
    if (isChecked(clicked) || isChecked(partner) || isChecked(second))
        return;
    // A switch that the administrator locked keeps its value: the next one, or the clicked one, goes on.
    for (const QString &name : {partner, second}) {
        if (itemValue(name, "enabled").toBool()) {
            setItemValue(name, "checked", true);
            return;
        }
    }
    // Both others are disabled, so the switch just turned off comes back on.
    setItemValue(clicked, "checked", true);
}
