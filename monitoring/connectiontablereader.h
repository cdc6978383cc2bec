#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <functional>

#include "monitoring/connectioninfo.h"

// One row of the IPv4 TCP table. Addresses and ports are in host byte order; stateCode is the
// table's code 1..12 (see ConnectionTableReader::stateName).
struct TcpRow
{
    int stateCode = 0;
    quint32 localAddress = 0;
    quint16 localPort = 0;
    quint32 remoteAddress = 0;
    quint16 remotePort = 0;
    quint32 pid = 0;
};

// One row of the IPv4 UDP table, host byte order.
struct UdpRow
{
    quint32 localAddress = 0;
    quint16 localPort = 0;
    quint32 pid = 0;
};

struct ProcessEntry
{
    quint32 parentPid = 0;
    QString name;
};

// Process id to its parent and application name, for the duration of one read.
using ProcessTable = QMap<quint32, ProcessEntry>;

// Turns the rows of the connection tables into a snapshot: drops TCP rows that are not real
// outside connections, names each row's owner and keys the records. Feed the TCP rows first,
// then the UDP rows: a later row replaces an earlier one with the same key.
class ConnectionTableReader
{
public:
    // Names a process that is missing from the table; empty text when it cannot.
    using NameLookup = std::function<QString(quint32 pid)>;

    explicit ConnectionTableReader(const ProcessTable &processes, NameLookup unlistedName = {});

    void reserve(int rows);
    void addTcp(const TcpRow &row);
    void addUdp(const UdpRow &row);
    const ConnectionSnapshot &snapshot() const { return result; }

    static QString stateName(int code);
    static QString addressText(quint32 address);

private:
    void fillOwner(ConnectionInfo &info, quint32 pid);
    QString cachedAddressText(quint32 address);
    void store(ConnectionInfo &info);

    const ProcessTable &processes;
    NameLookup unlistedName;
    QHash<quint32, QString> addressTexts;
    QHash<quint32, QString> unlistedNames;
    ConnectionSnapshot result;
};
