/*
 * Numbers incoming connections from 1 and hands each one to a GatewaySession, unless the scenario
 * wants it refused. It also holds what the sessions share: the certificate and key, the current
 * scenario with its use counts, and the path of the served file. Credentials must be loaded before
 * listening, because a session takes them in its constructor. Sessions look the scenario up when
 * they need it, so a new one also changes how open connections are answered.
 */
#include "gatewayserver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QSslSocket>

#include "eventlog.h"
#include "gatewaysession.h"

#include <unistd.h>

GatewayServer::GatewayServer(QObject *parent)
    : QTcpServer(parent)
{
}

GatewayServer::~GatewayServer()
{
    for (const int descriptor : qAsConst(keptOpen))
        ::close(descriptor);
}

QString GatewayServer::loadCredentials(const QString &certificatePath, const QString &keyPath)
{
    QFile certificateFile(certificatePath);
    if (!certificateFile.open(QIODevice::ReadOnly))
        return QStringLiteral("can't read the certificate ") + certificatePath;
    const QList<QSslCertificate> certificates = QSslCertificate::fromDevice(&certificateFile, QSsl::Pem);
    if (certificates.isEmpty() || certificates.first().isNull())
        return QStringLiteral("no PEM certificate in ") + certificatePath;

    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return QStringLiteral("can't read the key ") + keyPath;
    const QByteArray keyData = keyFile.readAll();
    QSslKey loaded(keyData, QSsl::Rsa);
    // QSslKey has to be told the algorithm, so the same data is tried as RSA first and then as EC.
    if (loaded.isNull())
        loaded = QSslKey(keyData, QSsl::Ec);
    if (loaded.isNull())
        return QStringLiteral("no unencrypted PEM RSA or EC key in ") + keyPath;

    localCertificate = certificates.first();
    key = loaded;
    return QString();
}

void GatewayServer::setScenario(const Scenario &newScenario)
{
    scenario = newScenario;
    // The counts share their index with frameRules, so both have to be replaced together.
    ruleUses = QVector<int>(scenario.frameRules.size(), 0);
    closedSinceScenario = 0;
}

QString GatewayServer::servedDigest() const
{
    QFile file(servedFile);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (servedFile.isEmpty() || !file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

const FrameRule *GatewayServer::takeRule(const QString &type)
{
    for (int i = 0; i < scenario.frameRules.size(); ++i) {
        const FrameRule &rule = scenario.frameRules.at(i);
        if (rule.type != type && rule.type != QLatin1String("*"))
            continue;
        // A negative "times" sets no limit. With 2, the rule serves two matching frames and is
        // then passed over, so that a later rule can match.
        if (rule.times >= 0 && ruleUses.at(i) >= rule.times)
            continue;
        ++ruleUses[i];
        return &rule;
    }
    return nullptr;
}

void GatewayServer::incomingConnection(qintptr socketDescriptor)
{
    const int id = ++lastConnection;
    const int closeFirst = scenario.closeConnections;
    // A negative closeConnections refuses every connection; 2 refuses the first two since the
    // scenario was set and lets the third through.
    if (closeFirst < 0 || closedSinceScenario < closeFirst) {
        ++closedSinceScenario;
        QTcpSocket refused;
        refused.setSocketDescriptor(socketDescriptor);
        printEvent({{QStringLiteral("event"), QStringLiteral("refused")}, {QStringLiteral("connection"), id}});
        refused.abort();
        return;
    }
    auto *session = new GatewaySession(id, socketDescriptor, this);
    sessions.insert(id, session);
    connect(session, &QObject::destroyed, this, [this, id] { sessions.remove(id); });
}

void GatewayServer::forEachSession(int connection, const std::function<void(GatewaySession &)> &action) const
{
    const QList<GatewaySession *> reached = connection == 0 ? sessions.values() : QList<GatewaySession *>{sessions.value(connection)};
    for (GatewaySession *session : reached) {
        if (session) // no open connection has that number
            action(*session);
    }
}
