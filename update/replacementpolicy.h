#pragma once

#include <QString>

// Whether the client may replace its own executable with a downloaded version. A build made for a
// package never does: the package manager owns its files and updates them. Any other build only
// where its executable's folder belongs to the user it runs as (not root), no other user may write
// to it, and it lies outside the system's program folders. Returns why not, empty when it may.
QString selfReplacementRefusal(const QString &executable, bool builtForPackage);
// The same for the user with this id.
QString selfReplacementRefusal(const QString &executable, bool builtForPackage, unsigned userId);
