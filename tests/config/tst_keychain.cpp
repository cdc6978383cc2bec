/*
 * Takes one string through write, read, remove and a second read of the system credential store;
 * the order matters, as each step builds on the one before.
 */
#include <QtTest>

#include "config/credentialstore.h"

// Runs against a real secret service (gnome-keyring in a private D-Bus session).
class TestKeychain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeReadRemove()
    {
        CredentialStore &store = CredentialStore::system();
        QCOMPARE(store.write("0123456789abcdef0123456789abcdef"), QString());
        QString error;
        QCOMPARE(store.read(error), QString("0123456789abcdef0123456789abcdef"));
        QCOMPARE(error, QString());
        QCOMPARE(store.remove(), QString());
        // A missing entry is no failure: value and error are both empty.
        QCOMPARE(store.read(error), QString());
        QCOMPARE(error, QString());
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
