#pragma once

#include <QHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QVector>
#include <functional>

#include "scenario.h"

class GatewaySession;

// Accepts TCP connections and turns each into a server-side TLS session that follows the scenario.
class GatewayServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit GatewayServer(QObject *parent = nullptr);
    ~GatewayServer() override;

    // Returns an empty error text on success.
    QString loadCredentials(const QString &certificatePath, const QString &keyPath);
    void setScenario(const Scenario &newScenario);
    const Scenario &currentScenario() const { return scenario; }
    void setServedFile(const QString &path) { servedFile = path; }
    QString served() const { return servedFile; }
    // The SHA-256 of the served file as it is now, in hex; empty without a readable file.
    QString servedDigest() const;

    // The "onFrame" rule for a frame of this type, counted as used; null when none applies.
    const FrameRule *takeRule(const QString &type);

    // Applies the action to one open connection, or to every open one when connection is 0.
    void forEachSession(int connection, const std::function<void(GatewaySession &)> &action) const;
    // Holds a descriptor open until the simulator ends.
    void keepOpen(int descriptor) { keptOpen.append(descriptor); }

    const QSslCertificate &certificate() const { return localCertificate; }
    const QSslKey &privateKey() const { return key; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    Scenario scenario;
    QVector<int> ruleUses;
    QSslCertificate localCertificate;
    QSslKey key;
    QString servedFile;
    int lastConnection = 0;
    int closedSinceScenario = 0;
    QHash<int, GatewaySession *> sessions;
    QVector<int> keptOpen;
};
