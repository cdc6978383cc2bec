// Writes the client's "updater.bat", so that the Win32 tests can run the generator's own script under
// Wine or Windows. Usage: ostrel-write-renamer-script OUTPUT
#include <QSaveFile>
#include <cstdio>

#include "update/renamerscript.h"

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const QByteArray script = windowsRenamerScript();
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size() || !file.commit()) {
        std::fprintf(stderr, "could not write the script to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
