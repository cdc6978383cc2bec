#include "config/ostrelconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "config/credentialstore.h"
#include "config/replacefile.h"
#include "config/settingsfile.h"
#include "config/settingslayers.h"

namespace {

// The members of the administrator's file; an unusable one adds nothing.
QJsonObject administratorSettings(QStringList *warnings)
{
    const QString path = administratorSettingsPath();
    if (path.isEmpty())
        return {};
    const SettingsFile file = readSettingsFile(path);
    if (warnings && file.status != SettingsFile::Read && file.status != SettingsFile::Absent)
        *warnings << QStringLiteral("The administrator's settings file ") + path + QLatin1Char(' ') + file.problem
                + QStringLiteral(", the built-in defaults are used instead");
    return file.object;
}

// The members of the user's settings file. A regular file that cannot be used is moved aside,
// because the next save replaces it; anything else is left alone, and saves refuse it.
QJsonObject userSettings(QStringList &warnings, bool &present)
{
    const QString path = settingsFilePath();
    const SettingsFile file = readSettingsFile(path);
    present = file.status != SettingsFile::Absent;
    if (file.status == SettingsFile::NotRegular)
        warnings << QStringLiteral("The settings file ") + path + QLatin1Char(' ') + file.problem
                + QStringLiteral(", defaults are used and it is not saved over");
    else if (file.status == SettingsFile::Unusable)
        warnings << QStringLiteral("The settings file ") + path + QLatin1Char(' ') + file.problem
                + QStringLiteral(", defaults are used; ") + moveAside(path);
    return file.object;
}

// The members of the user's file: those the user (or the command line) gave a value other than
// the one the layers below give. Locked members and the administrator's own keys are not the
// user's to keep.
QJsonObject userFileObject(const OstrelConfig &config)
{
    const OstrelConfig inherited = inheritedConfig(config);
    const QStringList locked = lockedMembers(config);
    QJsonObject object;
    for (const SettingsMember &member : userFileMembers()) {
        const QString key = QLatin1String(member.key);
        if (!member.stored || locked.contains(key) || (member.credential && config.noSave))
            continue;
        const QJsonValue value = member.stored(config);
        if (value != member.stored(inherited))
            object.insert(key, value);
    }
    return object;
}

} // namespace

QString settingsFilePath()
{
    return clientFolder() + QStringLiteral("ostrel.json");
}

QString readSettingsObject(OstrelConfig &config, const QJsonObject &object)
{
    QString warning;
    for (const SettingsMember &member : userFileMembers())
        member.read(config, object.value(QLatin1String(member.key)), warning);
    // "noSave" drops the saved login and password wherever it stands in the file.
    for (const SettingsMember &member : userFileMembers()) {
        if (member.credential && config.noSave)
            member.read(config, QJsonValue(QJsonValue::Undefined), warning);
    }
    return warning;
}

QString loadConfig(OstrelConfig &config, CredentialStore &store)
{
    QStringList warnings;
    config.administratorSettings = administratorSettings(&warnings);
    lockedMembers(config, &warnings);
    QJsonObject object = config.administratorSettings;
    bool userFilePresent = false;
    const QString folderProblem = clientFolderProblem();
    if (folderProblem.isEmpty()) {
        // One client runs per user, so nothing else is saving now.
        removeLeftoverSaveFiles(settingsFilePath());
        const QJsonObject user = userSettings(warnings, userFilePresent);
        for (auto member = user.begin(); member != user.end(); ++member)
            object.insert(member.key(), member.value());
    } else {
        warnings << folderProblem + QStringLiteral(": it is not read, the defaults are used and settings are not saved");
    }

    for (const QString &valueWarning : {readSettingsObject(config, object),
                                        readAdministratorOnlyMembers(config, config.administratorSettings)}) {
        if (!valueWarning.isEmpty())
            warnings << valueWarning;
    }

    // The digest in the store comes before an old "pass" member; a user without a settings
    // file has saved nothing, so the store is not asked.
    if (userFilePresent && !config.noSave) {
        QString storeError;
        const QString digest = store.read(storeError);
        if (!storeError.isEmpty())
            warnings << QStringLiteral("The saved password could not be read from the credential store: ") + storeError;
        if (!digest.isEmpty()) {
            config.savedPassword = digest;
            config.passwordHashed = true;
        }
    }
    return warnings.join(QStringLiteral("; "));
}

QString loadConfig(OstrelConfig &config)
{
    return loadConfig(config, CredentialStore::system());
}

QString saveConfig(const OstrelConfig &config, QString &folder, CredentialStore &store, QString *credentialWarning)
{
    folder = clientFolder();
    const QString path = settingsFilePath();
    const QString cantOpen = QStringLiteral("Can't open file for settings: ") + folder;
    QString problem = clientFolderProblem();
    if (!problem.isEmpty())
        return cantOpen + QStringLiteral(" (") + problem + QLatin1Char(')');
    if (!QDir().mkpath(folder))
        return cantOpen;
    // A save would write through a link onto its target, or replace a pipe or a device node.
    if (!replaceableBySave(path))
        return cantOpen + QStringLiteral(" (") + path + QStringLiteral(" is not a regular file)");

    // Whatever the record says at run time, a locked member keeps the administrator's value.
    OstrelConfig effective = config;
    enforceLockedMembers(effective);
    // A user who chose nothing gets no file of their own.
    const QJsonObject object = userFileObject(effective);
    const QFileInfo existing(path);
    if (!object.isEmpty() || existing.exists() || existing.isSymLink()) {
        bool notStarted = false;
        problem = replaceFile(path, QJsonDocument(object).toJson(QJsonDocument::Indented), notStarted);
        if (notStarted)
            return cantOpen;
        if (!problem.isEmpty())
            return QStringLiteral("Can't write file for settings: ") + folder + QStringLiteral(" (") + problem + QLatin1Char(')');
    }

    const bool keepDigest = !effective.noSave && !effective.savedPassword.isEmpty();
    const QString storeError = keepDigest ? store.write(effective.savedPassword) : store.remove();
    if (!storeError.isEmpty() && credentialWarning) {
        *credentialWarning = keepDigest
            ? QStringLiteral("The password is not kept, the credential store refused it: ") + storeError
            : QStringLiteral("The saved password could not be removed from the credential store: ") + storeError;
    }
    return {};
}

QString saveConfig(const OstrelConfig &config, QString &folder, QString *credentialWarning)
{
    return saveConfig(config, folder, CredentialStore::system(), credentialWarning);
}

QStringList configDump(const OstrelConfig &config)
{
    QStringList lines;
    for (const SettingsMember &member : userFileMembers()) {
        if (member.dumpName)
            lines << QLatin1String(member.dumpName) + QStringLiteral(": ") + member.shown(config);
    }
    return lines;
}
