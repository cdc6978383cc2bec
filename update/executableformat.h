#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// The kind of program a file holds, read from its header: enough to tell whether it can run
// where the running client runs. It only reads bytes, so every platform checks both formats.
struct ExecutableFormat
{
    enum class Kind { None, Elf, Windows };

    Kind kind = Kind::None;
    int elfClass = 0;  // ELF: 1 for 32-bit, 2 for 64-bit
    int byteOrder = 0; // ELF: 1 for little-endian, 2 for big-endian
    quint16 machine = 0; // ELF e_machine or the PE header's Machine

    bool operator==(const ExecutableFormat &other) const;
    bool operator!=(const ExecutableFormat &other) const { return !(*this == other); }
    // "an ELF 64-bit little-endian program for x86-64", "a Windows program for x86-64", "no program (...)".
    QString describe() const;
};

// An ELF executable or shared object (class, byte order, machine), or a Windows program ("MZ", then
// "PE\0\0" where e_lfanew points, then the machine type); anything else is Kind::None.
ExecutableFormat readExecutableFormat(QIODevice &device);
ExecutableFormat executableFormatOf(const QString &path);

// Empty when the program at path has the format of the one at reference; otherwise why not.
QString executableMismatch(const QString &path, const QString &reference);
