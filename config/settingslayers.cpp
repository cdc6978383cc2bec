#include "config/settingslayers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

#include "config/ostrelconfig.h"

namespace {

constexpr int DefaultDelayMs = 10000;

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

const QList<SettingsMember> Members{
    {"address", true, [](const OstrelConfig &c) { return QJsonValue(c.address); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.address = from.address; }},
    {"auth", true, [](const OstrelConfig &c) { return QJsonValue(c.savedLogin); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.savedLogin = from.savedLogin; }},
    {"logs", true, [](const OstrelConfig &c) { return flagValue(c.logs == QLatin1String("DEBUG")); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.logs = from.logs; }},
    {"maxReconnects", true, [](const OstrelConfig &c) { return QJsonValue(c.maxReconnects); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.maxReconnects = from.maxReconnects; }},
    {"noAuto", true, [](const OstrelConfig &c) { return flagValue(c.noAuto); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.noAuto = from.noAuto; }},
    {"noClose", true, [](const OstrelConfig &c) { return flagValue(c.noClose); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.noClose = from.noClose; }},
    {"noDomain", true, [](const OstrelConfig &c) { return flagValue(c.noDomain); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.noDomain = from.noDomain; }},
    {"noLogout", true, [](const OstrelConfig &c) { return flagValue(c.noLogout); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.noLogout = from.noLogout; }},
    {"noManual", true, [](const OstrelConfig &c) { return flagValue(c.noManual); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.noManual = from.noManual; }},
    {"noSave", true, [](const OstrelConfig &c) { return flagValue(c.noSave); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.noSave = from.noSave; }},
    {"trustedCertificate", true, [](const OstrelConfig &c) { return QJsonValue(c.trustedCertificate); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.trustedCertificate = from.trustedCertificate; }},
    {"delay", false, [](const OstrelConfig &c) { return QJsonValue(c.delay); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.delay = from.delay; }},
    {"noExit", false, [](const OstrelConfig &c) { return flagValue(c.noExit); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.noExit = from.noExit; }},
    {"noMonitor", false, [](const OstrelConfig &c) { return flagValue(c.noMonitor); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.noMonitor = from.noMonitor; }},
    {"noUpdate", false, [](const OstrelConfig &c) { return flagValue(c.noUpdate); },
     [](OstrelConfig &to, const OstrelConfig &from) { to.noUpdate = from.noUpdate; }},
};

const SettingsMember *lockable(const QString &key)
{
    // The saved login is each user's own.
    if (key == QLatin1String("auth"))
        return nullptr;
    for (const SettingsMember &member : Members) {
        if (key == QLatin1String(member.key))
            return &member;
    }
    return nullptr;
}

} // namespace

bool storedFlag(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)) == QJsonValue(QStringLiteral("1"));
}

const QList<SettingsMember> &settingsMembers()
{
    return Members;
}

QString readAdministratorOnlyMembers(OstrelConfig &config, const QJsonObject &object)
{
    config.noUpdate = config.noUpdate || storedFlag(object, "noUpdate");
    config.noMonitor = config.noMonitor || storedFlag(object, "noMonitor");
    config.noExit = config.noExit || storedFlag(object, "noExit");
    QString warning;
    const QJsonValue delay = object.value(QLatin1String("delay"));
    if (!delay.isUndefined())
        config.delay = delayFrom(delay, warning);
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
        const OstrelConfig before = config;
        member->take(config, inherited);
        // The log level differs also where the file's "1"/"0" does not (INFO and NONE).
        if (member->stored(before) != member->stored(config) || before.logs != config.logs)
            lines << QStringLiteral("The administrator locked ") + key
                    + QStringLiteral(": the administrator's value is used in place of the one given here");
    }
    return lines;
}
