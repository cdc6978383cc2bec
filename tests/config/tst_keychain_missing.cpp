#include <QtTest>

#include "config/credentialstore.h"

// A session whose secret service has no keyring to keep the digest in: nothing is stored.
class TestKeychainMissing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorsInsteadOfSecrets()
    {
        QString error;
        QCOMPARE(CredentialStore::system().read(error), QString());
        QVERIFY(!CredentialStore::system().write("0123456789abcdef0123456789abcdef").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeychainMissing)
#include "tst_keychain_missing.moc"
