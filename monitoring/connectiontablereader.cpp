#include "monitoring/connectiontablereader.h"

namespace {
const QString Tcp = QStringLiteral("TCP");
const QString Udp = QStringLiteral("UDP");
const QString Unknown = QStringLiteral("Unknown");
}

ConnectionTableReader::ConnectionTableReader(const ProcessTable &processes, NameLookup unlistedName)
    : processes(processes)
    , unlistedName(std::move(unlistedName))
{
}

void ConnectionTableReader::reserve(int rows)
{
    result.reserve(rows);
}

QString ConnectionTableReader::stateName(int code)
{
    static const QString names[] = {
        QStringLiteral("UNKNOWN"),
        QStringLiteral("CLOSED"),
        QStringLiteral("LISTEN"),
        QStringLiteral("SYN-SENT"),
        QStringLiteral("SYN-RECEIVED"),
        QStringLiteral("ESTABLISHED"),
        QStringLiteral("FIN-WAIT-1"),
        QStringLiteral("FIN-WAIT-2 "),
        QStringLiteral("CLOSE-WAIT"),
        QStringLiteral("CLOSING"),
        QStringLiteral("LAST-ACK"),
        QStringLiteral("TIME-WAIT"),
        QStringLiteral("DELETE-TCB"),
    };
    return code >= 1 && code <= 12 ? names[code] : names[0];
}

QString ConnectionTableReader::addressText(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

QString ConnectionTableReader::cachedAddressText(quint32 address)
{
    auto it = addressTexts.find(address);
    if (it == addressTexts.end())
        it = addressTexts.insert(address, addressText(address));
    return it.value();
}

void ConnectionTableReader::addTcp(const TcpRow &row)
{
    // Listening sockets (remote 0.0.0.0), connections to 127.0.0.1 and to the own address
    // are not reported.
    if (row.remoteAddress == 0x7F000001u || row.remoteAddress == 0
        || row.remoteAddress == row.localAddress)
        return;
    ConnectionInfo info;
    info.protocol = Tcp;
    info.pid = qint32(row.pid);
    info.srcIp = cachedAddressText(row.localAddress);
    info.srcPort = row.localPort;
    info.dstIp = cachedAddressText(row.remoteAddress);
    info.dstPort = row.remotePort;
    info.ipVersion = 4;
    info.state = stateName(row.stateCode);
    fillOwner(info, row.pid);
    store(info);
}

void ConnectionTableReader::addUdp(const UdpRow &row)
{
    ConnectionInfo info;
    info.protocol = Udp;
    info.pid = qint32(row.pid);
    info.srcIp = cachedAddressText(row.localAddress);
    info.srcPort = row.localPort;
    info.ipVersion = 4;
    fillOwner(info, row.pid);
    store(info);
}

void ConnectionTableReader::fillOwner(ConnectionInfo &info, quint32 pid)
{
    const auto entry = processes.constFind(pid);
    if (entry != processes.constEnd()) {
        info.application = entry->name;
        info.parentPid = qint32(entry->parentPid);
        return;
    }
    auto name = unlistedNames.find(pid);
    if (name == unlistedNames.end()) {
        QString found = unlistedName ? unlistedName(pid) : QString();
        name = unlistedNames.insert(pid, found.isEmpty() ? Unknown : found);
    }
    info.application = name.value();
    info.parentPid = 0;
}

// Moved into a fresh node rather than copied: a copy would count a reference to each of the
// record's shared texts up and down again.
void ConnectionTableReader::store(ConnectionInfo &info)
{
    result[info.key()] = std::move(info);
}
