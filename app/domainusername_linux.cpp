#include "app/domainusername.h"

#include <QHostInfo>
#include <pwd.h>
#include <unistd.h>

QString domainUserNameFrom(const QString &account, const QString &hostName)
{
    if (account.isEmpty())
        return {};
    if (account.contains(QLatin1Char('\\')))
        return account;
    const int at = account.indexOf(QLatin1Char('@'));
    // Text is needed on both sides of the @, so "ivanov@" gets the host name instead.
    if (at > 0 && at + 1 < account.size()) {
        const QString realm = account.mid(at + 1).section(QLatin1Char('.'), 0, 0);
        return realm.toUpper() + QLatin1Char('\\') + account.left(at);
    }
    const QString host = hostName.section(QLatin1Char('.'), 0, 0).toUpper();
    return host.isEmpty() ? QString() : host + QLatin1Char('\\') + account;
}

QString domainUserName()
{
    QString account;
    if (const passwd *entry = getpwuid(getuid()))
        account = QString::fromLocal8Bit(entry->pw_name);
    if (account.isEmpty())
        account = QString::fromLocal8Bit(qgetenv("USER"));
    return domainUserNameFrom(account, QHostInfo::localHostName());
}
