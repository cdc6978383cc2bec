#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtEndian>

// A small /proc tree for the Linux reader: per process a stat line, a comm file, an exe link
// and an fd folder of links; net/tcp, udp, tcp6 and udp6 tables in the kernel's text format.
class FakeProc
{
public:
    struct Process
    {
        quint32 pid = 0;
        quint32 parentPid = 1;
        quint64 startTime = 1000;
        QString comm;
        QString exe;                // link target; empty: no readable link
        QMap<int, QString> fds;     // descriptor -> link target, e.g. "socket:[1001]"
    };

    QString root() const { return dir.path(); }

    bool add(const Process &process)
    {
        const QString base = root() + QLatin1Char('/') + QString::number(process.pid);
        if (!QDir().mkpath(base + QStringLiteral("/fd")))
            return false;
        const QString stat = QStringLiteral("%1 (%2) S %3 %1 %1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 %4 1000000 100\n")
                                 .arg(process.pid)
                                 .arg(process.comm)
                                 .arg(process.parentPid)
                                 .arg(process.startTime);
        bool ok = write(base + QStringLiteral("/stat"), stat.toUtf8())
            && write(base + QStringLiteral("/comm"), process.comm.toUtf8() + '\n');
        if (!process.exe.isEmpty())
            ok = ok && QFile::link(process.exe, base + QStringLiteral("/exe"));
        for (auto it = process.fds.cbegin(); it != process.fds.cend(); ++it)
            ok = ok && QFile::link(it.value(), base + QStringLiteral("/fd/") + QString::number(it.key()));
        return ok;
    }

    bool remove(quint32 pid) { return QDir(root() + QLatin1Char('/') + QString::number(pid)).removeRecursively(); }

    // A new process under a pid that was in use: /proc shows it in new folders.
    bool replace(const Process &process)
    {
        const QString base = root() + QLatin1Char('/') + QString::number(process.pid);
        const QString old = root() + QStringLiteral("/old");
        return QDir().rename(base, old) && add(process) && QDir(old).removeRecursively();
    }

    // Changes one descriptor in place, as a process that closes one socket and opens another.
    bool setFd(quint32 pid, int fd, const QString &target)
    {
        const QString link = root() + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/fd/")
            + QString::number(fd);
        QFile::remove(link);
        return target.isEmpty() || QFile::link(target, link);
    }

    bool setTcp(const QStringList &lines) { return setTable(QStringLiteral("tcp"), lines); }
    bool setUdp(const QStringList &lines) { return setTable(QStringLiteral("udp"), lines); }

    bool copyTables(const QString &folder)
    {
        QDir().mkpath(root() + QStringLiteral("/net"));
        for (const QString &table : {QStringLiteral("tcp"), QStringLiteral("udp"), QStringLiteral("tcp6"), QStringLiteral("udp6")}) {
            if (!QFile::copy(folder + QStringLiteral("/net_") + table, root() + QStringLiteral("/net/") + table))
                return false;
        }
        return true;
    }

    // One table line as the kernel prints it; addresses given in host order.
    static QString line(quint32 local, quint16 localPort, quint32 remote, quint16 remotePort,
                        int state, quint32 inode, quint32 uid = 0)
    {
        const auto hex = [](quint32 address) {
            // The kernel prints the network-order word as a native number.
            return QStringLiteral("%1").arg(qFromBigEndian(address), 8, 16, QLatin1Char('0')).toUpper();
        };
        return QStringLiteral("   0: %1:%2 %3:%4 %5 00000000:00000000 00:00000000 00000000 %6 0 %7 1 0000000000000000 20 0 0 10 -1")
            .arg(hex(local))
            .arg(localPort, 4, 16, QLatin1Char('0'))
            .arg(hex(remote))
            .arg(remotePort, 4, 16, QLatin1Char('0'))
            .arg(state, 2, 16, QLatin1Char('0'))
            .arg(uid)
            .arg(inode)
            .toUpper();
    }

private:
    static bool write(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }

    bool setTable(const QString &name, const QStringList &lines)
    {
        QDir().mkpath(root() + QStringLiteral("/net"));
        QByteArray text = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
        for (const QString &l : lines)
            text += l.toLatin1() + '\n';
        return write(root() + QStringLiteral("/net/") + name, text);
    }

    QTemporaryDir dir;
};
