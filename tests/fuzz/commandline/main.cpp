// Any argument vector: the bytes split at NUL into arguments after the program name.
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QList>

#include "config/commandline.h"
#include "config/ostrelconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QByteArray> arguments = QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\0');
    arguments.prepend("ostrel");
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    OstrelConfig config;
    parseCommandLine(config, int(arguments.size()), argv.data());
    return 0;
}
