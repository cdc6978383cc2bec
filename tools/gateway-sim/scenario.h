#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One write the simulator makes on a connection, after waiting delayMs.
struct RawWrite
{
    QByteArray data;
    int delayMs = 0;
};

// An "onFrame" rule: frames of this type are answered with these raw writes instead.
struct FrameRule
{
    QString type; // "*" matches every frame
    QList<RawWrite> writes;
    int times = -1; // how often the rule applies in this run; -1 without limit
    bool drop = false;
    bool abort = false;
};

// A notice the server pushes on its own.
struct Balloon
{
    QJsonObject message;
    int delayMs = 0;
    bool afterLogin = true; // otherwise right after the handshake
};

struct DropRule
{
    int afterFrames = 0; // 0: never
    int afterMs = 0;     // 0: never
    bool abort = false;
};

// What the simulated server answers, read from a JSON scenario (format in docs/simulator.md).
class Scenario
{
public:
    // Returns an empty error text on success.
    static QString parse(const QByteArray &json, Scenario &scenario);

    // Each reply is empty when the scenario says to ignore that request. servedDigest is the SHA-256
    // of the served file, announced for "sha256": true (left out when empty).
    QJsonObject updateReply(const QString &servedDigest = QString()) const;
    // authType is "authByIp", "authByDomain" or "authByLogin"; request is the client's message.
    QJsonObject authReply(const QString &authType, const QJsonObject &request, const QString &peerIp) const;
    // answer counts the statistics answers already given on the connection.
    QJsonObject statReply(int answer) const;

    QList<Balloon> balloons;
    QList<FrameRule> frameRules;
    DropRule drop;
    int closeConnections = 0; // the first N connections are closed before the handshake; -1: all

private:
    QJsonObject root;
};

bool isAccepted(const QJsonObject &authReply);
