#include "config/ostrelconfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cmath>
#include <limits>

#include "config/credentialstore.h"

namespace {

bool flag(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)) == QJsonValue(QStringLiteral("1"));
}

QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

int reconnectsFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Only a number within range may be converted: converting any other is undefined.
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        || number != std::trunc(number))
        return 0;
    return static_cast<int>(number);
}

// A file that is not a JSON object counts as an empty one; a copy of it is kept beside it,
// because the next save replaces it.
QJsonObject settingsObject(const QByteArray &content, QString &warning)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (document.isObject())
        return document.object();
    const QString copy = settingsFilePath() + QStringLiteral(".broken");
    QFile::remove(copy);
    QFile::copy(settingsFilePath(), copy);
    warning = QStringLiteral("The settings file is not a JSON object (") + error.errorString()
        + QStringLiteral("), defaults are used; a copy is kept at ") + copy;
    return {};
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString loadConfig(OstrelConfig &config, CredentialStore &store)
{
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString warning;
    const QJsonObject object = settingsObject(file.readAll(), warning);

    config.noClose = flag(object, "noClose");
    config.noLogout = flag(object, "noLogout");
    config.noAuto = flag(object, "noAuto");
    config.noDomain = flag(object, "noDomain");
    config.noManual = flag(object, "noManual");
    config.noSave = flag(object, "noSave");
    if (flag(object, "logs"))
        config.logs = QStringLiteral("DEBUG");
    config.address = object.value(QLatin1String("address")).toString();

    if (config.noSave) {
        config.savedLogin.clear();
        config.savedPassword.clear();
        config.passwordHashed = false;
    } else {
        config.savedLogin = object.value(QLatin1String("auth")).toString();
        QString storeError;
        config.savedPassword = store.read(storeError);
        if (!storeError.isEmpty()) {
            if (!warning.isEmpty())
                warning += QStringLiteral("; ");
            warning += QStringLiteral("The saved password could not be read from the credential store: ") + storeError;
        }
        if (config.savedPassword.isEmpty())
            config.savedPassword = object.value(QLatin1String("pass")).toString();
        config.passwordHashed = !config.savedPassword.isEmpty();
    }

    const QJsonValue reconnects = object.value(QLatin1String("maxReconnects"));
    config.maxReconnects = reconnects.isUndefined() ? 5 : reconnectsFrom(reconnects);
    config.trustedCertificate = object.value(QLatin1String("trustedCertificate")).toString();
    return warning;
}

QString loadConfig(OstrelConfig &config)
{
    return loadConfig(config, CredentialStore::system());
}

QString saveConfig(const OstrelConfig &config, QString &folder, CredentialStore &store, QString *credentialWarning)
{
    folder = clientFolder();
    const QString cantOpen = QStringLiteral("Can't open file for settings: ") + folder;
    if (!QDir().mkpath(folder))
        return cantOpen;

    // The new content goes to a temporary file that replaces the old one only when complete.
    QSaveFile file(settingsFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return cantOpen;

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

    const bool keepDigest = !config.noSave && !config.savedPassword.isEmpty();
    const QString storeError = keepDigest ? store.write(config.savedPassword) : store.remove();
    if (!storeError.isEmpty() && credentialWarning) {
        *credentialWarning = keepDigest
            ? QStringLiteral("The password is not kept, the credential store refused it: ") + storeError
            : QStringLiteral("The saved password could not be removed from the credential store: ") + storeError;
    }

    // QSaveFile can commit a short file when the disk fills up: check what reached it first.
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Indented);
    const bool complete = file.write(content) == content.size() && file.flush() && file.size() == content.size();
    if (!complete)
        file.cancelWriting();
    if (!complete || !file.commit())
        return QStringLiteral("Can't write file for settings: ") + folder + QStringLiteral(" (")
            + file.errorString() + QLatin1Char(')');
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
