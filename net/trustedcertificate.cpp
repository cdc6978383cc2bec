/*
 * Accepts a peer only if it matches the certificate in a PEM file byte for byte.
 */
#include "net/trustedcertificate.h"

#include <QFile>

bool isTrustedPeerCertificate(const QString &pemPath, const QSslCertificate &peer)
{
    if (pemPath.isEmpty() || peer.isNull())
        return false;
    QFile file(pemPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QSslCertificate> certificates = QSslCertificate::fromDevice(&file, QSsl::Pem);
    // Only the file's first certificate counts; any after it are ignored.
    return !certificates.isEmpty() && !certificates.first().isNull()
        && certificates.first().toDer() == peer.toDer();
}
