#include "config/settingslayers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

#include "config/ostrelconfig.h"

namespace {

constexpr int DefaultDelayMs = 10000;
constexpr int DefaultReconnects = 5;

QJsonValue flagValue(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// A JSON value as it reads in the file, for a log line.
QString jsonText(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

// As the command line reads --delay: a decimal whole number of milliseconds; 0 or anything else
// gives the default.
int delayFrom(const QJsonValue &value, QString &warning)
{
    bool ok = false;
    int delay = 0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        ok = std::isfinite(number) && std::trunc(number) == number && number >= std::numeric_limits<int>::min()
            && number <= std::numeric_limits<int>::max();
        delay = ok ? static_cast<int>(number) : 0;
    } else if (value.isString()) {
        delay = value.toString().toInt(&ok, 10);
    }
    if (ok && delay != 0)
        return delay;
    warning = QStringLiteral("delay ") + jsonText(value) + QStringLiteral(" is not a number of milliseconds, ") + QString::number(DefaultDelayMs)
        + QStringLiteral(" is used");
    return DefaultDelayMs;
}

// A number beyond an int is clamped (converting it would be undefined); one that is not a whole
// number is 0; a value that is no number at all (NaN, infinite) counts as absent.
int reconnectsFrom(const QJsonValue &value, QString &warning)
{
    if (value.isUndefined())
        return DefaultReconnects;
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return DefaultReconnects;
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    if (number < lowest || number > highest) {
        const int clamped = number < lowest ? lowest : highest;
        warning = QStringLiteral("maxReconnects ") + QString::number(number) + QStringLiteral(" is out of range, ")
            + QString::number(clamped) + QStringLiteral(" is used");
        return clamped;
    }
    return std::trunc(number) == number ? static_cast<int>(number) : 0;
}

// A flag as the settings files store it: on exactly when the member is the string "1".
bool isOn(const QJsonValue &value)
{
    return value == QJsonValue(QStringLiteral("1"));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

template <typename Type, Type OstrelConfig::*Field>
void copyField(OstrelConfig &to, const OstrelConfig &from)
{
    to.*Field = from.*Field;
}

// OnlyOn: the file can turn the flag on but not off.
template <bool OstrelConfig::*Field, bool OnlyOn = false>
SettingsMember flag(const char *key)
{
    return {key, nullptr, false,
            [](OstrelConfig &c, const QJsonValue &value, QString &) { c.*Field = (OnlyOn && c.*Field) || isOn(value); },
            [](const OstrelConfig &c) { return flagValue(c.*Field); }, copyField<bool, Field>,
            [](const OstrelConfig &c) { return boolText(c.*Field); }};
}

template <QString OstrelConfig::*Field>
SettingsMember text(const char *key, bool credential = false)
{
    return {key, nullptr, credential,
            [](OstrelConfig &c, const QJsonValue &value, QString &) { c.*Field = value.toString(); },
            [](const OstrelConfig &c) { return QJsonValue(c.*Field); }, copyField<QString, Field>,
            [](const OstrelConfig &c) { return c.*Field; }};
}

template <int OstrelConfig::*Field, int (*parse)(const QJsonValue &, QString &)>
SettingsMember number(const char *key)
{
    return {key, nullptr, false,
            [](OstrelConfig &c, const QJsonValue &value, QString &warning) { c.*Field = parse(value, warning); },
            [](const OstrelConfig &c) { return QJsonValue(c.*Field); }, copyField<int, Field>,
            [](const OstrelConfig &c) { return QString::number(c.*Field); }};
}

// In the configuration dump, under its key unless named otherwise.
SettingsMember logged(SettingsMember member, const char *name = nullptr)
{
    member.dumpName = name ? name : member.key;
    return member;
}

// The file's "logs" flag only raises the level; it is on for DEBUG alone.
const SettingsMember LogsMember{
    "logs", nullptr, false,
    [](OstrelConfig &c, const QJsonValue &value, QString &) {
        if (isOn(value))
            c.logs = QStringLiteral("DEBUG");
    },
    [](const OstrelConfig &c) { return flagValue(c.logs == QLatin1String("DEBUG")); }, copyField<QString, &OstrelConfig::logs>,
    [](const OstrelConfig &c) { return c.logs; }};

// An old file's password digest; saves keep it in the credential store.
const SettingsMember PasswordMember{
    "pass", nullptr, true,
    [](OstrelConfig &c, const QJsonValue &value, QString &) {
        c.savedPassword = value.toString();
        c.passwordHashed = !c.savedPassword.isEmpty();
    },
    nullptr, nullptr,
    [](const OstrelConfig &c) { return c.passwordHashed ? QStringLiteral(" (hashed)") : QStringLiteral(" (not hashed)"); }};

const QList<SettingsMember> UserFileMembers{
    logged(flag<&OstrelConfig::noAuto>("noAuto")),
    logged(flag<&OstrelConfig::noDomain>("noDomain")),
    logged(flag<&OstrelConfig::noManual>("noManual")),
    logged(text<&OstrelConfig::address>("address")),
    logged(LogsMember, "logslvl"),
    logged(flag<&OstrelConfig::noClose>("noClose")),
    logged(flag<&OstrelConfig::noLogout>("noLogout")),
    logged(text<&OstrelConfig::savedLogin>("auth", true), "savedLogin"),
    logged(PasswordMember, "savedPassword"),
    logged(flag<&OstrelConfig::noSave>("noSave")),
    number<&OstrelConfig::maxReconnects, reconnectsFrom>("maxReconnects"),
    text<&OstrelConfig::trustedCertificate>("trustedCertificate"),
};

const QList<SettingsMember> AdministratorOnlyMembers{
    number<&OstrelConfig::delay, delayFrom>("delay"),
    flag<&OstrelConfig::noExit, true>("noExit"),
    flag<&OstrelConfig::noMonitor, true>("noMonitor"),
    flag<&OstrelConfig::noUpdate, true>("noUpdate"),
};

// The saved login and password are each user's own.
const SettingsMember *lockable(const QString &key)
{
    for (const QList<SettingsMember> *layer : {&UserFileMembers, &AdministratorOnlyMembers}) {
        for (const SettingsMember &member : *layer) {
            if (!member.credential && key == QLatin1String(member.key))
                return &member;
        }
    }
    return nullptr;
}

} // namespace

const QList<SettingsMember> &userFileMembers()
{
    return UserFileMembers;
}

QString readAdministratorOnlyMembers(OstrelConfig &config, const QJsonObject &object)
{
    QString warning;
    for (const SettingsMember &member : AdministratorOnlyMembers) {
        const QJsonValue value = object.value(QLatin1String(member.key));
        if (!value.isUndefined())
            member.read(config, value, warning);
    }
    return warning;
}

OstrelConfig inheritedConfig(const OstrelConfig &config)
{
    OstrelConfig inherited;
    inherited.administratorSettings = config.administratorSettings;
    readSettingsObject(inherited, config.administratorSettings);
    readAdministratorOnlyMembers(inherited, config.administratorSettings);
    return inherited;
}

QStringList lockedMembers(const OstrelConfig &config, QStringList *warnings)
{
    const QJsonValue locked = config.administratorSettings.value(QLatin1String("locked"));
    if (locked.isUndefined())
        return {};
    if (!locked.isArray()) {
        if (warnings)
            *warnings << QStringLiteral("\"locked\" in the administrator's settings file is not a list of names; nothing is locked");
        return {};
    }
    QStringList names;
    for (const QJsonValue &name : locked.toArray()) {
        if (name.isString() && lockable(name.toString())) {
            if (!names.contains(name.toString()))
                names << name.toString();
        } else if (warnings) {
            *warnings << QStringLiteral("\"locked\" in the administrator's settings file names no member that can be locked: ")
                    + jsonText(name);
        }
    }
    return names;
}

QStringList enforceLockedMembers(OstrelConfig &config)
{
    const QStringList locked = lockedMembers(config);
    if (locked.isEmpty())
        return {};
    const OstrelConfig inherited = inheritedConfig(config);
    QStringList lines;
    for (const QString &key : locked) {
        const SettingsMember *member = lockable(key);
        // Compared as shown: the log level differs also where the file's "1"/"0" does not (INFO and NONE).
        const QString before = member->shown(config);
        member->take(config, inherited);
        if (member->shown(config) != before)
            lines << QStringLiteral("The administrator locked ") + key
                    + QStringLiteral(": the administrator's value is used in place of the one given here");
    }
    return lines;
}
