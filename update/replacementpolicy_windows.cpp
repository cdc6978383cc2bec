#include "update/replacementpolicy.h"

QString selfReplacementRefusal(const QString &executable, bool builtForPackage)
{
    return selfReplacementRefusal(executable, builtForPackage, 0);
}

// The installer decides where the client goes; only a package build leaves updates to it.
QString selfReplacementRefusal(const QString &, bool builtForPackage, unsigned)
{
    return builtForPackage ? QStringLiteral("this build is made for a package, which the package manager updates")
                           : QString();
}
