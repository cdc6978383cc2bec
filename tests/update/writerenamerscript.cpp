// Writes the client's "updater.bat" for a given executable and download, so that the Win32 tests can
// run the generator's own script under Wine or Windows. Usage: ostrel-write-renamer-script EXE NEW OUTPUT
#include <QSaveFile>
#include <cstdio>

#include "update/renamerscript.h"

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s EXECUTABLE DOWNLOADED OUTPUT\n", argv[0]);
        return 2;
    }
    const QByteArray script = windowsRenamerScript(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QSaveFile file(QString::fromLocal8Bit(argv[3]));
    if (script.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(script) != script.size() || !file.commit()) {
        std::fprintf(stderr, "could not write the script to %s\n", argv[3]);
        return 1;
    }
    return 0;
}
