#include "monitoring/windowsmonitor.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cwchar>
#include <vector>

namespace {
// Sizes the table, then reads it. The table may grow between the two calls: a few retries with
// the new size keep one busy moment from dropping every connection of a protocol.
template <typename ReadTable>
bool readTable(std::vector<char> &buffer, ReadTable read)
{
    DWORD size = 0;
    DWORD result = read(nullptr, &size);
    for (int attempt = 0; attempt < 3 && result == ERROR_INSUFFICIENT_BUFFER && size > 0; ++attempt) {
        buffer.resize(size);
        result = read(buffer.data(), &size);
    }
    return result == NO_ERROR && !buffer.empty();
}

// Ports sit in network byte order in the low 16 bits.
quint16 hostPort(DWORD port)
{
    return ntohs(quint16(port & 0xFFFF));
}

struct Translation
{
    WORD language;
    WORD codePage;
};
}

WindowsMonitor::WindowsMonitor(SocketClient *client)
    : Monitoring(nullptr, client)
{
}

WindowsMonitor::~WindowsMonitor()
{
    finishScans();
}

ConnectionSnapshot WindowsMonitor::readConnections()
{
    const ProcessTable processes = processTable();
    ConnectionTableReader reader(processes, [](quint32 pid) {
        const QString path = processPath(pid);
        return path.isEmpty() ? QString() : versionName(path);
    });
    {
        std::vector<char> buffer;
        const bool read = readTable(buffer, [](void *data, DWORD *size) {
            return GetExtendedTcpTable(data, size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
        });
        if (read) {
            const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buffer.data());
            reader.reserve(int(table->dwNumEntries));
            for (DWORD i = 0; i < table->dwNumEntries; ++i) {
                const MIB_TCPROW_OWNER_PID &row = table->table[i];
                reader.addTcp(TcpRow{int(row.dwState), ntohl(row.dwLocalAddr), hostPort(row.dwLocalPort),
                                     ntohl(row.dwRemoteAddr), hostPort(row.dwRemotePort),
                                     row.dwOwningPid});
            }
        }
    }
    {
        std::vector<char> buffer;
        const bool read = readTable(buffer, [](void *data, DWORD *size) {
            return GetExtendedUdpTable(data, size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
        });
        if (read) {
            const auto *table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID *>(buffer.data());
            for (DWORD i = 0; i < table->dwNumEntries; ++i) {
                const MIB_UDPROW_OWNER_PID &row = table->table[i];
                reader.addUdp(UdpRow{ntohl(row.dwLocalAddr), hostPort(row.dwLocalPort), row.dwOwningPid});
            }
        }
    }
    return reader.snapshot();
}

ProcessTable WindowsMonitor::processTable()
{
    ProcessTable table;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return table;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const quint32 pid = entry.th32ProcessID;
        if (table.contains(pid))
            continue; // the first entry for a pid wins
        const QString path = processPath(pid);
        QString name = path.isEmpty() ? QString() : versionName(path);
        if (name.isEmpty())
            name = QString::fromWCharArray(entry.szExeFile);
        if (name.isEmpty())
            name = QStringLiteral("Unknown");
        table.insert(pid, ProcessEntry{entry.th32ParentProcessID, name});
    }
    CloseHandle(snapshot);
    return table;
}

QString WindowsMonitor::processPath(quint32 pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return QString();
    char path[MAX_PATH];
    const DWORD length = K32GetModuleFileNameExA(process, nullptr, path, MAX_PATH);
    CloseHandle(process);
    return length ? QString::fromLocal8Bit(path, int(length)) : QString();
}

QString WindowsMonitor::versionName(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QByteArray ansiPath = path.toLocal8Bit();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(ansiPath.constData(), &ignored);
    if (size == 0)
        return QString();
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(ansiPath.constData(), 0, size, data.data()))
        return QString();

    Translation *translations = nullptr;
    UINT translationBytes = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<LPVOID *>(&translations), &translationBytes)
        || !translations)
        translationBytes = 0;
    const UINT count = translationBytes / sizeof(Translation);

    // The file name recorded in the resource comes first, whatever language the others are in.
    static const char *const names[] = {"OriginalFilename", "FileDescription", "InternalName", "ProductName"};
    for (const char *name : names) {
        for (UINT i = 0; i < count; ++i) {
            const QString query = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                                      .arg(translations[i].language, 4, 16, QLatin1Char('0'))
                                      .arg(translations[i].codePage, 4, 16, QLatin1Char('0'))
                                      .arg(QLatin1String(name));
            wchar_t *value = nullptr;
            UINT length = 0;
            if (VerQueryValueW(data.data(), reinterpret_cast<LPCWSTR>(query.utf16()),
                               reinterpret_cast<LPVOID *>(&value), &length)
                && value && length > 0) {
                const QString text = QString::fromWCharArray(value, int(wcsnlen(value, length)));
                if (!text.isEmpty())
                    return text;
            }
        }
    }
    return QString();
}
