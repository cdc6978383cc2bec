#pragma once

#include <QByteArray>
#include <QtEndian>

// Headers of programs for other platforms and machines, as small as the format check needs.

template <typename T>
QByteArray encoded(T value, bool bigEndian = false)
{
    char bytes[sizeof(T)];
    if (bigEndian)
        qToBigEndian<T>(value, bytes);
    else
        qToLittleEndian<T>(value, bytes);
    return QByteArray(bytes, int(sizeof(T)));
}

// A Windows program: the DOS "MZ" header whose e_lfanew points at "PE\0\0" and the machine type.
inline QByteArray windowsProgram(quint16 machine, quint32 peOffset = 0x80)
{
    QByteArray bytes(int(peOffset) + 24, '\0');
    bytes.replace(0, 2, "MZ");
    bytes.replace(0x3c, 4, encoded<quint32>(peOffset));
    bytes.replace(int(peOffset), 6, QByteArray("PE\0\0", 4) + encoded<quint16>(machine));
    return bytes;
}

// The start of an ELF file: e_ident (class 1: 32-bit, 2: 64-bit; byte order 1: little, 2: big),
// e_type (2: executable, 3: shared object or position-independent program) and e_machine.
inline QByteArray elfProgram(char elfClass, char byteOrder, quint16 machine, quint16 type = 2)
{
    QByteArray bytes = QByteArray("\x7f" "ELF") + elfClass + byteOrder + '\1' + QByteArray(9, '\0');
    return bytes + encoded<quint16>(type, byteOrder == 2) + encoded<quint16>(machine, byteOrder == 2)
        + QByteArray(44, '\0');
}

// The same ELF program with another class (1: 32-bit, 2: 64-bit) or machine (e_machine).
inline QByteArray withElfClass(QByteArray elf, char elfClass)
{
    elf[4] = elfClass;
    return elf;
}

inline QByteArray withElfMachine(QByteArray elf, quint16 machine)
{
    return elf.replace(18, 2, encoded<quint16>(machine, elf.at(5) == 2));
}

// The same ELF program marked with the other byte order (1: little, 2: big), its type and machine
// written in that order: a program for the same machine that only the byte order tells apart.
inline QByteArray withElfByteOrder(QByteArray elf, char byteOrder)
{
    const auto half = [&elf](int offset) {
        return elf.at(5) == 2 ? qFromBigEndian<quint16>(elf.constData() + offset)
                              : qFromLittleEndian<quint16>(elf.constData() + offset);
    };
    const quint16 type = half(16);
    const quint16 machine = half(18);
    elf[5] = byteOrder;
    elf.replace(16, 2, encoded<quint16>(type, byteOrder == 2));
    return withElfMachine(elf, machine);
}
