#pragma once

#include <QString>

class CredentialStore;
class QJsonObject;

// The one configuration record: defaults here, then the settings file, then the command line.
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
// The administrator's settings for every user of the machine, read before the user's file and
// never written: the first "ostrel/ostrel.json" in $XDG_CONFIG_DIRS (default /etc/xdg). Empty
// when there is none, and always on Windows.
QString administratorSettingsPath();

// Reads the administrator's file and then the user's settings file over the record: a member of
// the user's file wins. A missing file is silent; an unusable one leaves the defaults and is named
// in the returned warning, like a credential store that could not be asked (empty otherwise).
// Also removes what a killed save left in the client's folder.
QString loadConfig(OstrelConfig &config, CredentialStore &store);
QString loadConfig(OstrelConfig &config);

// Reads the members of one settings object over the record, as the settings file stores them.
// Returns a warning for a value that had to be changed to fit (empty otherwise).
QString readSettingsObject(OstrelConfig &config, const QJsonObject &object);

// Writes the settings file atomically and the credential entry. Returns an error text, empty on
// success, and sets folder to the settings folder. A credential store that cannot keep the digest
// does not fail the save: the reason goes to credentialWarning. A member that only the
// administrator's file gives, with the value it gives, stays out of the user's file.
QString saveConfig(const OstrelConfig &config, QString &folder, CredentialStore &store,
                   QString *credentialWarning = nullptr);
QString saveConfig(const OstrelConfig &config, QString &folder, QString *credentialWarning = nullptr);

// The record as a text block for the log; never contains the password digest.
QString configDump(const OstrelConfig &config);
