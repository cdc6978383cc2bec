#include "config/ostrelconfig.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <cmath>
#include <limits>

#include "config/credentialstore.h"
#include "config/settingsfile.h"

namespace {

constexpr int DefaultReconnects = 5;

bool flag(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)) == QJsonValue(QStringLiteral("1"));
}

QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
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

QJsonObject settingsObject(const OstrelConfig &config)
{
    QJsonObject object;
    object.insert(QStringLiteral("noClose"), flagText(config.noClose));
    object.insert(QStringLiteral("noLogout"), flagText(config.noLogout));
    object.insert(QStringLiteral("logs"), flagText(config.logs == QLatin1String("DEBUG")));
    object.insert(QStringLiteral("noAuto"), flagText(config.noAuto));
    object.insert(QStringLiteral("noDomain"), flagText(config.noDomain));
    object.insert(QStringLiteral("noManual"), flagText(config.noManual));
    object.insert(QStringLiteral("address"), config.address);
    object.insert(QStringLiteral("noSave"), flagText(config.noSave));
    if (!config.noSave)
        object.insert(QStringLiteral("auth"), config.savedLogin);
    object.insert(QStringLiteral("maxReconnects"), config.maxReconnects);
    object.insert(QStringLiteral("trustedCertificate"), config.trustedCertificate);
    return object;
}

// A member that the administrator's file gives and the user's file does not hold stays out of
// the user's file while it has the administrator's value, so that it goes on following that file.
void leaveOutInherited(QJsonObject &object)
{
    const QJsonObject administrator = administratorSettings(nullptr);
    if (administrator.isEmpty())
        return;
    const QJsonObject own = readSettingsFile(settingsFilePath()).object;
    OstrelConfig inheritedConfig;
    readSettingsObject(inheritedConfig, administrator);
    const QJsonObject inherited = settingsObject(inheritedConfig);
    for (const QString &key : administrator.keys()) {
        if (!own.contains(key) && object.value(key) == inherited.value(key))
            object.remove(key);
    }
}

bool writeAll(QIODevice &device, const QByteArray &content)
{
    qint64 written = 0;
    while (written < content.size()) {
        const qint64 count = device.write(content.constData() + written, content.size() - written);
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString settingsFilePath()
{
    return clientFolder() + QStringLiteral("ostrel.json");
}

QString readSettingsObject(OstrelConfig &config, const QJsonObject &object)
{
    config.noClose = flag(object, "noClose");
    config.noLogout = flag(object, "noLogout");
    config.noAuto = flag(object, "noAuto");
    config.noDomain = flag(object, "noDomain");
    config.noManual = flag(object, "noManual");
    config.noSave = flag(object, "noSave");
    if (flag(object, "logs"))
        config.logs = QStringLiteral("DEBUG");
    config.address = object.value(QLatin1String("address")).toString();
    config.savedLogin = config.noSave ? QString() : object.value(QLatin1String("auth")).toString();
    config.savedPassword = config.noSave ? QString() : object.value(QLatin1String("pass")).toString();
    config.passwordHashed = !config.savedPassword.isEmpty();
    QString warning;
    config.maxReconnects = reconnectsFrom(object.value(QLatin1String("maxReconnects")), warning);
    config.trustedCertificate = object.value(QLatin1String("trustedCertificate")).toString();
    return warning;
}

QString loadConfig(OstrelConfig &config, CredentialStore &store)
{
    // One client runs per user, so nothing else is saving now.
    removeLeftoverSaveFiles(settingsFilePath());
    QStringList warnings;
    QJsonObject object = administratorSettings(&warnings);
    bool userFilePresent = false;
    const QJsonObject user = userSettings(warnings, userFilePresent);
    for (auto member = user.begin(); member != user.end(); ++member)
        object.insert(member.key(), member.value());

    const QString valueWarning = readSettingsObject(config, object);
    if (!valueWarning.isEmpty())
        warnings << valueWarning;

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
    if (!QDir().mkpath(folder))
        return cantOpen;
    // A save would write through a link onto its target, or replace a pipe or a device node.
    if (!replaceableBySave(path))
        return cantOpen + QStringLiteral(" (") + path + QStringLiteral(" is not a regular file)");

    QJsonObject object = settingsObject(config);
    leaveOutInherited(object);

    // The new content goes to a temporary file that replaces the old one only when complete.
    // Unbuffered, a short write shows at once, with the reason (a full disk, a size limit).
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return cantOpen;

    const bool keepDigest = !config.noSave && !config.savedPassword.isEmpty();
    const QString storeError = keepDigest ? store.write(config.savedPassword) : store.remove();
    if (!storeError.isEmpty() && credentialWarning) {
        *credentialWarning = keepDigest
            ? QStringLiteral("The password is not kept, the credential store refused it: ") + storeError
            : QStringLiteral("The saved password could not be removed from the credential store: ") + storeError;
    }

    const QString cantWrite = QStringLiteral("Can't write file for settings: ") + folder + QStringLiteral(" (");
    if (!writeAll(file, QJsonDocument(object).toJson(QJsonDocument::Indented))) {
        const QString reason = file.errorString(); // cancelling replaces it with its own text
        file.cancelWriting();
        return cantWrite + reason + QLatin1Char(')');
    }
    if (!file.commit())
        return cantWrite + file.errorString() + QLatin1Char(')');
    return {};
}

QString saveConfig(const OstrelConfig &config, QString &folder, QString *credentialWarning)
{
    return saveConfig(config, folder, CredentialStore::system(), credentialWarning);
}

QString configDump(const OstrelConfig &config)
{
    QString dump = QStringLiteral("Config: \n");
    dump += QStringLiteral("\tnoAuto: ") + boolText(config.noAuto) + QLatin1Char('\n');
    dump += QStringLiteral("\tnoDomain: ") + boolText(config.noDomain) + QLatin1Char('\n');
    dump += QStringLiteral("\tnoManual: ") + boolText(config.noManual) + QLatin1Char('\n');
    dump += QStringLiteral("\taddress: ") + config.address + QLatin1Char('\n');
    dump += QStringLiteral("\tlogslvl: ") + config.logs + QLatin1Char('\n');
    dump += QStringLiteral("\tnoClose: ") + boolText(config.noClose) + QLatin1Char('\n');
    dump += QStringLiteral("\tnoLogout: ") + boolText(config.noLogout) + QLatin1Char('\n');
    dump += QStringLiteral("\tsavedLogin: ") + config.savedLogin + QLatin1Char('\n');
    dump += QStringLiteral("\tsavedPassword: ")
        + (config.passwordHashed ? QStringLiteral(" (hashed)") : QStringLiteral(" (not hashed)")) + QLatin1Char('\n');
    dump += QStringLiteral("\tnoSave: ") + boolText(config.noSave) + QLatin1Char('\n');
    return dump;
}
