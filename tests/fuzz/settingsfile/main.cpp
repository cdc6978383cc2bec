// Any bytes as the settings file: loading gives a record that saves and loads back unchanged.
#include <cstdint>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "config/ostrelconfig.h"
#include "tests/support/memorycredentialstore.h"

namespace {

bool sameRecord(const OstrelConfig &a, const OstrelConfig &b)
{
    return configDump(a) == configDump(b) && a.savedPassword == b.savedPassword
        && a.maxReconnects == b.maxReconnects && a.trustedCertificate == b.trustedCertificate;
}

// The client's folder inside a temporary folder of the fuzzer's own, in memory where there is
// one: every save is synced to disk.
QString settingsFolder()
{
    const QString memory = QStringLiteral("/dev/shm");
    static QTemporaryDir home((QDir(memory).exists() ? memory : QDir::tempPath()) + QStringLiteral("/ostrel-fuzz-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    return clientFolder();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString folder = settingsFolder();
    QFile::remove(folder + QStringLiteral("ostrel.json.broken"));
    QFile file(settingsFilePath());
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();

    MemoryCredentialStore store;
    OstrelConfig loaded;
    loadConfig(loaded, store);
    QString savedTo;
    if (!saveConfig(loaded, savedTo, store).isEmpty())
        std::abort();
    OstrelConfig reloaded;
    loadConfig(reloaded, store);
    if (!sameRecord(loaded, reloaded))
        std::abort();
    return 0;
}
