#include <QCoreApplication>

#include "app/ostrel.h"
#include "common/version.h"
#include "update/replacementpolicy.h"

namespace {
// A version text from the server, as long as a person reads it.
constexpr int ShownVersionLength = 64;
} // namespace

// A client that must not replace itself says that another version exists and logs in with this one.
bool Ostrel::mayReplaceItself(const QString &version)
{
    const QString refusal = selfReplacementRefusal(QCoreApplication::applicationFilePath(), BUILT_FOR_PACKAGE);
    if (refusal.isEmpty())
        return true;
    if (!BUILT_FOR_PACKAGE && !selfReplacementRefusalLogged) {
        log(QStringLiteral("This client does not replace itself with a new version: ") + refusal, QtWarningMsg);
        selfReplacementRefusalLogged = true;
    }
    const QString shown = version.left(ShownVersionLength);
    log(QStringLiteral("Version ") + shown + QStringLiteral(" is available; the administrator installs it"), QtInfoMsg);
    if (!announcedVersions.contains(version)) {
        announcedVersions.insert(version);
        tray.showMessage(tr("New version"), tr("Version %1 is available: ask your administrator").arg(shown));
    }
    return false;
}
