#pragma once

#include <QString>

class CredentialStore;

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

// Reads the settings file over the record; a missing or malformed file leaves the defaults.
// Returns a warning when the credential store could not be asked (empty otherwise).
QString loadConfig(OstrelConfig &config, CredentialStore &store);
QString loadConfig(OstrelConfig &config);

// Writes the settings file atomically and the credential entry. Returns an error text, empty on
// success, and sets folder to the settings folder. A credential store that cannot keep the digest
// does not fail the save: the reason goes to credentialWarning.
QString saveConfig(const OstrelConfig &config, QString &folder, CredentialStore &store,
                   QString *credentialWarning = nullptr);
QString saveConfig(const OstrelConfig &config, QString &folder, QString *credentialWarning = nullptr);

// The record as a text block for the log; never contains the password digest.
QString configDump(const OstrelConfig &config);
