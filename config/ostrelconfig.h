#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class CredentialStore;

// The one configuration record: defaults here, then the administrator's file, the user's settings
// file, then the command line.
struct OstrelConfig
{
    QString address;
    bool noExit = false;
    bool noLogout = false;
    bool noUpdate = false;
    bool noAuto = false;
    bool noDomain = false;
    bool noManual = false;
    bool noSave = false;
    bool noMonitor = false;
    int delay = 10000;
    bool debug = false;
    QString logs = QStringLiteral("NONE");
    bool noClose = false;
    bool help = false;
    bool passwordHashed = false;
    QString savedLogin;
    QString savedPassword;
    QString locale;
    int maxReconnects = 5;
    QString trustedCertificate;
    // The administrator's file as read at start-up: what the user's file is saved against, and
    // the members it locks.
    QJsonObject administratorSettings;
};

// What the settings dialog hands to the controller when the user presses Apply.
struct OstrelSettings
{
    QString address;
    bool closeOnBlock = false;
    bool saveLogs = false;
    bool authByIp = false;
    bool authByDomain = false;
    bool authByLogin = false;
    int maxReconnects = 0;
};

// The client's own folder, ending with "/": the settings file and the "logs/" folder live in it.
QString clientFolder();
QString settingsFilePath();
// Why the client's folder or the settings file must not be used, empty when they are the user's
// own: made by another user, a link to another user's file, or writable by others.
QString clientFolderProblem();
// The administrator's settings for every user of the machine, read before the user's file and
// never written: the first "ostrel/ostrel.json" in $XDG_CONFIG_DIRS (default /etc/xdg). Empty
// when there is none, and always on Windows.
QString administratorSettingsPath();

// Reads the administrator's file and then the user's settings file over the record: a member of
// the user's file wins. A missing file is silent; an unusable one leaves the defaults and is named
// in the returned warning, like a credential store that could not be asked, an unknown name in
// "locked", or a client folder that is not the user's own (empty otherwise). Also removes what a
// killed save left in the client's folder. Locked members are enforced by enforceLockedMembers
// (config/settingslayers.h) once the command line is read too.
QString loadConfig(OstrelConfig &config, CredentialStore &store);
QString loadConfig(OstrelConfig &config);

// Reads the members of one settings object over the record, as the settings file stores them.
// Returns a warning for a value that had to be changed to fit (empty otherwise).
QString readSettingsObject(OstrelConfig &config, const QJsonObject &object);

// Writes the settings file atomically and the credential entry. Returns an error text, empty on
// success, and sets folder to the settings folder. A credential store that cannot keep the digest
// does not fail the save: the reason goes to credentialWarning. The user's file gets only the
// members whose values differ from what the built-in defaults and the administrator's file give,
// and never a locked one.
QString saveConfig(const OstrelConfig &config, QString &folder, CredentialStore &store,
                   QString *credentialWarning = nullptr);
QString saveConfig(const OstrelConfig &config, QString &folder, QString *credentialWarning = nullptr);

// The record as lines for the log ("name: value"); never contains the password digest.
QStringList configDump(const OstrelConfig &config);
