/*
 * Builds small program headers in memory and checks the sentence the format reader makes of each,
 * so no real binaries for other machines are needed. A table of byte arrays feeds one comparison,
 * and everything that is not a complete, loadable program must end in the same refusal text. A
 * last test leaves the buffers and compares files on disk, starting from the test program itself.
 */
#include <QBuffer>
#include <QCoreApplication>
#include <QtTest>

#include "executablefixtures.h"
#include "update/executableformat.h"

namespace {

// The buffer must be open before the reader gets it, since reading from a closed QIODevice yields
// nothing.
QString describe(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readExecutableFormat(buffer).describe();
}

} // namespace

// What the header of a file says it is, read the same on every platform.
class TestExecutableFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("description");

        const QString none = "no program (neither an ELF nor a Windows header)";
        QTest::newRow("64-bit x86-64 ELF") << elfProgram(2, 1, 62) << "an ELF 64-bit little-endian program for x86-64";
        QTest::newRow("position-independent program") << elfProgram(2, 1, 183, 3)
                                                      << "an ELF 64-bit little-endian program for AArch64";
        // Machine 8 is stored as 00 08 here; read in little-endian order it would come out as
        // 0x800.
        QTest::newRow("big-endian machine read in its byte order") << elfProgram(1, 2, 8)
                                                                   << "an ELF 32-bit big-endian program for machine 0x8";
        QTest::newRow("relocatable object") << elfProgram(2, 1, 62, 1) << none;
        QTest::newRow("ELF of an unknown class") << withElfClass(elfProgram(2, 1, 62), 3) << none;
        // The machine field takes bytes 18 and 19, so 19 bytes leave only its first half.
        QTest::newRow("ELF cut short") << elfProgram(2, 1, 62).left(19) << none;
        QTest::newRow("Windows x86-64") << windowsProgram(0x8664) << "a Windows program for x86-64";
        QTest::newRow("Windows ARM64, PE header far in") << windowsProgram(0xaa64, 0x400) << "a Windows program for ARM64";
        QTest::newRow("DOS program without PE header") << windowsProgram(0x8664).replace(0x80, 2, "NE") << none;
        QTest::newRow("PE header past the end") << windowsProgram(0x14c).replace(0x3c, 4, encoded<quint32>(0x1000)) << none;
        // Adding 0x10 to this offset in 32 bits wraps to 0, and as a signed int it is negative, so
        // a bounds check in either way could let it through.
        QTest::newRow("PE header beyond any real offset")
            << windowsProgram(0x14c).replace(0x3c, 4, encoded<quint32>(0xfffffff0)) << none;
        QTest::newRow("MZ alone") << QByteArray("MZ") << none;
        QTest::newRow("shell script") << QByteArray("#!/bin/sh\necho 4.9.2.0\n") << none;
        QTest::newRow("empty") << QByteArray() << none;
    }

    void headers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, description);
        QCOMPARE(describe(bytes), description);
    }

    // An empty string means that the two files match. A path that cannot be opened gives the same
    // text as a file without a program header.
    void runningProgramMatchesItself()
    {
        const QString self = QCoreApplication::applicationFilePath();
        QCOMPARE(executableFormatOf(self).kind, ExecutableFormat::Kind::Elf);
        QCOMPARE(executableMismatch(self, self), QString());
        QCOMPARE(executableMismatch("/nonexistent/ostrel", self),
                 "The downloaded file holds no program (neither an ELF nor a Windows header); this client is "
                     + executableFormatOf(self).describe());
    }
};

QTEST_GUILESS_MAIN(TestExecutableFormat)
#include "tst_executableformat.moc"
