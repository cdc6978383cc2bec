/*
 * Identifies a program by its leading bytes and compares two files by that identity.
 * readExecutableFormat() picks the ELF or the Windows reader by the magic bytes, and each reader
 * fills in the result only after its checks pass, so a damaged or truncated header yields
 * Kind::None rather than a half-filled value. executableMismatch() builds on this to explain why a
 * file does not match a reference program.
 */
#include "update/executableformat.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr int ElfIdentSize = 16;
constexpr int ElfHeaderPrefix = 20; // e_ident, e_type and e_machine
constexpr int DosLfanewOffset = 0x3c;
// A real e_lfanew is a few hundred bytes at most; a far larger one is not worth seeking to.
constexpr quint32 MaxPeOffset = 1 << 20;

// ELF stores its numbers in the byte order the file itself declares. The bytes 3e 00 read as
// little-endian (1) give 0x003e = 62, x86-64; read as big-endian they would give 0x3e00.
quint16 elfHalf(const QByteArray &bytes, int offset, int byteOrder)
{
    const uchar *data = reinterpret_cast<const uchar *>(bytes.constData()) + offset;
    return byteOrder == 2 ? qFromBigEndian<quint16>(data) : qFromLittleEndian<quint16>(data);
}

ExecutableFormat readElf(const QByteArray &header)
{
    ExecutableFormat format;
    // Covers the bytes read below: class at 4, byte order at 5, type at 16 and 17, machine at 18
    // and 19.
    if (header.size() < ElfHeaderPrefix)
        return format;
    const int elfClass = header.at(4);
    const int byteOrder = header.at(5);
    if ((elfClass != 1 && elfClass != 2) || (byteOrder != 1 && byteOrder != 2))
        return format;
    const quint16 type = elfHalf(header, ElfIdentSize, byteOrder);
    const bool runnable = type == 2 || type == 3; // ET_EXEC, or ET_DYN for position-independent programs
    if (!runnable)
        return format;
    format.kind = ExecutableFormat::Kind::Elf;
    format.elfClass = elfClass;
    format.byteOrder = byteOrder;
    format.machine = elfHalf(header, ElfIdentSize + 2, byteOrder);
    return format;
}

ExecutableFormat readWindows(QIODevice &device, const QByteArray &header)
{
    ExecutableFormat format;
    // The offset field occupies bytes 60 to 63, so the full 64 bytes that readExecutableFormat()
    // asks for must be present.
    if (header.size() < DosLfanewOffset + 4)
        return format;
    const quint32 peOffset = qFromLittleEndian<quint32>(header.constData() + DosLfanewOffset);
    if (peOffset > MaxPeOffset || !device.seek(peOffset))
        return format;
    // Four signature bytes, then the two-byte machine type. The signature's length is given
    // explicitly because its zero bytes would otherwise end the string early.
    const QByteArray pe = device.read(6);
    if (pe.size() != 6 || !pe.startsWith(QByteArray("PE\0\0", 4)))
        return format;
    format.kind = ExecutableFormat::Kind::Windows;
    format.machine = qFromLittleEndian<quint16>(pe.constData() + 4);
    return format;
}

// The kind is part of the key because the two formats number machines separately. An unlisted
// number is shown in hexadecimal: 8 becomes "machine 0x8".
QString machineName(ExecutableFormat::Kind kind, quint16 machine)
{
    struct Name
    {
        ExecutableFormat::Kind kind;
        quint16 machine;
        const char *name;
    };
    static const Name names[] = {
        {ExecutableFormat::Kind::Elf, 3, "x86"},        {ExecutableFormat::Kind::Elf, 40, "ARM"},
        {ExecutableFormat::Kind::Elf, 62, "x86-64"},    {ExecutableFormat::Kind::Elf, 183, "AArch64"},
        {ExecutableFormat::Kind::Elf, 243, "RISC-V"},   {ExecutableFormat::Kind::Windows, 0x14c, "x86"},
        {ExecutableFormat::Kind::Windows, 0x1c4, "ARM"}, {ExecutableFormat::Kind::Windows, 0x8664, "x86-64"},
        {ExecutableFormat::Kind::Windows, 0xaa64, "ARM64"},
    };
    for (const Name &name : names) {
        if (name.kind == kind && name.machine == machine)
            return QLatin1String(name.name);
    }
    return QStringLiteral("machine 0x") + QString::number(machine, 16);
}

} // namespace

bool ExecutableFormat::operator==(const ExecutableFormat &other) const
{
    // For Windows programs the two ELF fields stay 0 on both sides, so kind and machine decide.
    return kind == other.kind && elfClass == other.elfClass && byteOrder == other.byteOrder
        && machine == other.machine;
}

QString ExecutableFormat::describe() const
{
    switch (kind) {
    case Kind::Elf:
        return QStringLiteral("an ELF %1-bit %2 program for %3")
            .arg(elfClass == 2 ? 64 : 32)
            .arg(byteOrder == 2 ? QStringLiteral("big-endian") : QStringLiteral("little-endian"),
                 machineName(kind, machine));
    case Kind::Windows:
        return QStringLiteral("a Windows program for ") + machineName(kind, machine);
    case Kind::None:
        break;
    }
    return QStringLiteral("no program (neither an ELF nor a Windows header)");
}

ExecutableFormat readExecutableFormat(QIODevice &device)
{
    // The device must be open and at its start, since the PE offset is later sought from the
    // beginning of the device.
    const QByteArray header = device.read(64);
    // The literal is split because "\x7fE" would be read as one longer hexadecimal escape.
    if (header.startsWith("\x7f" "ELF"))
        return readElf(header);
    if (header.startsWith("MZ"))
        return readWindows(device, header);
    return ExecutableFormat();
}

ExecutableFormat executableFormatOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ExecutableFormat();
    return readExecutableFormat(file);
}

QString executableMismatch(const QString &path, const QString &reference)
{
    const ExecutableFormat found = executableFormatOf(path);
    const ExecutableFormat wanted = executableFormatOf(reference);
    // Two unreadable files compare equal, both being Kind::None, so the kind is tested too;
    // otherwise they would pass as a match.
    if (found.kind != ExecutableFormat::Kind::None && found == wanted)
        return QString();
    return QStringLiteral("The downloaded file holds ") + found.describe() + QStringLiteral("; this client is ")
        + wanted.describe();
}
