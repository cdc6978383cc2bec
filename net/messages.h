#pragma once

#include <QString>

// Texts of the control messages the client sends, exactly as the server expects them.
namespace Messages {
// The platform the server answers the update check for; each platform's file defines it.
extern const char UpdatePlatform[];

QString getUpdates(const QString &version);
QString authByIp();
QString authByDomain(const QString &escapedName);
QString authByLogin(const QString &login, const QString &digest);
QString logout();
QString stat();

// Standard JSON string escaping, without the surrounding quotes.
QString jsonEscape(const QString &text);
// MD5 of the UTF-8 bytes, as 32 lower-case hex digits.
QString passwordDigest(const QString &password);
}
