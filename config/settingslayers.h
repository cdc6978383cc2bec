#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

struct OstrelConfig;

// The layers under the user's settings file: the built-in defaults and the administrator's file,
// which may also hold members that only an administrator sets and a list of "locked" members.

// One member of a settings file: its key, the record's field it gives and how the file stores it.
struct SettingsMember
{
    const char *key;
    const char *dumpName; // its line in the configuration dump; null: not logged
    bool credential;      // the saved login or password: each user's own, never locked, dropped by "noSave"
    // Reads the member over the record; value is undefined when the file leaves it out. A value that
    // had to be changed to fit sets warning.
    void (*read)(OstrelConfig &config, const QJsonValue &value, QString &warning);
    // The value as the user's file stores it; null: never written to a file.
    QJsonValue (*stored)(const OstrelConfig &config);
    void (*take)(OstrelConfig &to, const OstrelConfig &from);
    // The field as the configuration dump shows it.
    QString (*shown)(const OstrelConfig &config);
};

// The members of a user's settings file, which the administrator's file may give too, in the order
// of the configuration dump.
const QList<SettingsMember> &userFileMembers();

// Reads the members that only the administrator's file holds ("noUpdate", "noMonitor", "noExit",
// "delay") over the record: those it leaves out, or flags it does not turn on, keep the record's
// value. Returns a warning for a "delay" that had to be replaced (else empty).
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
