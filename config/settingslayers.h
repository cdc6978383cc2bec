#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

struct OstrelConfig;

// The layers under the user's settings file: the built-in defaults and the administrator's file,
// which may also hold members that only an administrator sets and a list of "locked" members.

// One member of a settings file: its key, how the file stores the record's field, and how the
// field is taken from another record.
struct SettingsMember
{
    const char *key;
    bool inUserFile; // false: only the administrator's file holds it
    QJsonValue (*stored)(const OstrelConfig &config);
    void (*take)(OstrelConfig &to, const OstrelConfig &from);
};

const QList<SettingsMember> &settingsMembers();

// A flag as the settings files store it: on exactly when the member is the string "1".
bool storedFlag(const QJsonObject &object, const char *key);

// Reads the members that only the administrator's file holds ("noUpdate", "noMonitor", "noExit",
// "delay") over the record. Returns a warning for a "delay" that had to be replaced (else empty).
QString readAdministratorOnlyMembers(OstrelConfig &config, const QJsonObject &object);

// The record as the built-in defaults and the administrator's file (the record's
// administratorSettings) give it, before the user's file and the command line.
OstrelConfig inheritedConfig(const OstrelConfig &config);

// The members that the administrator's file locks, by key. Each name in its "locked" array that is
// not a member that can be locked adds a warning to warnings, when that is given.
QStringList lockedMembers(const OstrelConfig &config, QStringList *warnings = nullptr);

// Gives every locked member the administrator's value. Returns a log line for each member whose
// value that changed.
QStringList enforceLockedMembers(OstrelConfig &config);
