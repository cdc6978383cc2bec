#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

// The stand-in panel (ostrel-fake-panel) as a child of the test: what it shows of the items
// registered with it, and the notifications it received. Waits keep this thread's events
// handled, because the item may belong to this very process.
class PanelProcess
{
public:
    ~PanelProcess();

    // The notification server advertises these capabilities.
    bool start(const QStringList &capabilities = {QStringLiteral("body")});
    void stop();

    // The newest item that is still registered, as the panel last showed it; empty when none.
    QJsonObject item();
    // The notifications received so far, oldest first; as "summary|body" from the index given on.
    QList<QJsonObject> notifications();
    QStringList notificationTexts(int from = 0);
    // Sends a command ("click <label>", "activate"); true when the panel carried it out.
    bool command(const QString &command);

private:
    void readLines();

    QTemporaryDir pictures;
    QProcess process;
    QByteArray partial;
    QMap<QString, QJsonObject> items;
    QStringList registrationOrder;
    QList<QJsonObject> received;
};

// The item's menu as a panel shows it, written as describeMenu() does.
QString itemMenu(const QJsonObject &item);
// The item's picture of this width, null when it offers none.
QImage itemPicture(const QJsonObject &item, int size);
