#pragma once

#include <QString>

// logind on the system bus: the service, its manager object and interface.
inline const QString Logind = QStringLiteral("org.freedesktop.login1");
inline const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
inline const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");
// logind answers at once; the limit only guards against a bus that hangs.
constexpr int LogindTimeoutMs = 5000;
