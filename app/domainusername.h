#pragma once

#include <QString>

// The logged-on user as DOMAIN\user; empty when no user name can be found.
QString domainUserName();

// On Linux, builds DOMAIN\user from an account name and the host name:
// "CORP\ivanov" stays, "ivanov@corp.example" becomes "CORP\ivanov", "ivanov" becomes "HOST\ivanov".
QString domainUserNameFrom(const QString &account, const QString &hostName);
