// The user's commands from the tray and the settings dialog, and the one way the client ends.
#include <QCoreApplication>

#include "app/ostrel.h"
#include "config/credentialstore.h"
#include "config/logger.h"
#include "ui/logindialog.h"
#include "ui/settingsdialog.h"
#include "ui/statisticdialog.h"

namespace {

QString enabledText(bool value)
{
    return value ? QStringLiteral("enabled") : QStringLiteral("disabled");
}

} // namespace

// The button's effect depends on the state: without a connection it starts one, with a connection
// but no login it authorizes by IP, and in any other state it logs out.
void Ostrel::onTrayConnect()
{
    log(QStringLiteral("Tray button \"Connect\" has been pressed"), QtDebugMsg);
    if (stateController.is(Disconnected))
        startConnection();
    else if (stateController.is(Connected))
        authorize(ByIp);
    else
        logout();
}

void Ostrel::onTraySettings()
{
    log(QStringLiteral("Tray button \"Settings\" has been pressed"), QtDebugMsg);
    settingsDialog->show();
}

void Ostrel::onTrayStatistic()
{
    log(QStringLiteral("Tray button \"Status\" has been pressed"), QtDebugMsg);
    statisticDialog->show();
}

void Ostrel::onTrayQuit()
{
    log(QStringLiteral("Tray button 'Quit' has been pressed"), QtDebugMsg);
    closeApplication();
}

void Ostrel::closeApplication()
{
    // Set first, because incoming messages, network changes and resuming from sleep are ignored
    // while closing is true, so none of them starts a connection or login during shutdown.
    closing = true;
    reconnectTimer.stop();
    if (!stateController.is(Disconnected)) {
        // The logout goes out before the connection is closed, as it needs the link to reach the
        // gateway.
        if (!stateController.is(Connected))
            logout();
        socketClient.closeConnection();
    }
    log(QStringLiteral("Saving settings"), QtInfoMsg);
    // Copied from the checkbox before saveSettings passes config on, so the save sees the user's
    // latest choice. A failed save is only logged; the client still quits.
    config->noSave = !loginDialog->isRememberChecked();
    QString folder;
    const QString error = saveSettings(folder);
    if (!error.isEmpty())
        log(error, QtWarningMsg);
    else
        log(QStringLiteral("Settings has been saved to ") + folder, QtInfoMsg);
    log(QStringLiteral("Close application"), QtDebugMsg);
    QCoreApplication::quit();
}

QString Ostrel::saveSettings(QString &folder)
{
    QString credentialWarning;
    // A credential store problem is logged here, while the error goes back to the caller, which
    // may therefore log success right after a credential warning.
    const QString error = saveConfig(*config, folder, *credentials, &credentialWarning);
    if (!credentialWarning.isEmpty())
        log(credentialWarning, QtWarningMsg);
    return error;
}

// "Remember me" keeps the digest as soon as the login is accepted, so that a store that refuses
// it is told now, while the user can still act, and not found out at the next start.
void Ostrel::keepPassword()
{
    if (closing || config->noSave || config->savedPassword.isEmpty())
        return;
    const QString error = credentials->write(config->savedPassword);
    if (error.isEmpty())
        return;
    log(QStringLiteral("The password is not remembered, the credential store refused it: ") + error, QtWarningMsg);
    // Flag and checkbox must change together: closeApplication sets noSave from the checkbox
    // again, so a box left ticked would undo this line.
    config->noSave = true;
    loginDialog->setRememberChecked(false);
    tray.showMessage(tr("Warning"),
                     tr("The password could not be remembered: the system's keyring is not available or is locked. "
                        "\"Remember me\" has been switched off."));
}

void Ostrel::onApplySettings(OstrelSettings settings)
{
    log(QStringLiteral("Address set to: ") + settings.address, QtDebugMsg);
    if (settings.address != config->address) {
        log(QStringLiteral("Connection address has been changed to: ") + settings.address, QtInfoMsg);
        // The old session ends while config still holds the old address, and the new one starts
        // after the new address is stored. Once the address differs from followedGateway,
        // newDefaultGateway returns nothing, so network changes no longer replace the user's
        // choice.
        logout();
        socketClient.closeConnection();
        config->address = settings.address;
        startConnection();
        authorize(ByIp);
    }
    log(QStringLiteral("Close on block: ") + enabledText(settings.closeOnBlock), QtDebugMsg);
    // Config stores this option and the three authorization options inverted: closeOnBlock true
    // becomes noClose false.
    config->noClose = !settings.closeOnBlock;
    log(QStringLiteral("Save logs: ") + enabledText(settings.saveLogs), QtDebugMsg);
    config->logs = settings.saveLogs ? QStringLiteral("DEBUG") : QStringLiteral("NONE");
    log(QStringLiteral("Use auth by IP address: ") + enabledText(settings.authByIp), QtDebugMsg);
    config->noAuto = !settings.authByIp;
    log(QStringLiteral("Use auth by Domain name: ") + enabledText(settings.authByDomain), QtDebugMsg);
    config->noDomain = !settings.authByDomain;
    log(QStringLiteral("Use auth by login/pass: ") + enabledText(settings.authByLogin), QtDebugMsg);
    config->noManual = !settings.authByLogin;
    log(QStringLiteral("Max number of reconnections set to ")
            + (settings.maxReconnects == 0 ? QStringLiteral("infinite") : QString::number(settings.maxReconnects)),
        QtDebugMsg);
    config->maxReconnects = settings.maxReconnects;

    QString folder;
    // The new values are already in config, so a failed save leaves them in place for this run.
    const QString error = saveSettings(folder);
    if (error.isEmpty())
        log(QStringLiteral("Settings has been saved to ") + folder, QtInfoMsg);
    else
        log(QStringLiteral("Settings has NOT been saved to ") + folder + QStringLiteral(" reason: ") + error, QtWarningMsg);
}
