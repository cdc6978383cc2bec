#pragma once

#include <QSslCertificate>
#include <QString>

// True when the PEM file at path holds exactly the peer's own certificate (compared as DER).
// An empty path, an unreadable or malformed file counts as no trusted certificate.
bool isTrustedPeerCertificate(const QString &pemPath, const QSslCertificate &peer);
