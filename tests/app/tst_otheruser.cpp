/*
 * Runs the client as one freshly made user while a helper program runs as another, and checks that
 * the client still starts and keeps running. The accounts are made once for all tests and deleted
 * at the end; without root, or if useradd fails, the tests are skipped. Each run gives both users
 * private folders under one temporary base, waits until the helper reports that it is ready, and
 * only then starts the client through setpriv. The table repeats this with and without a runtime
 * folder.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/support/clientprocess.h"

// Two ordinary users on one machine: what one of them does must neither stop nor freeze the
// other's client. Root is needed to make the users and to run as each.
class TestOtherUser : public QObject
{
    Q_OBJECT

    struct User
    {
        // Stays empty until makeUser succeeds, which is how cleanupTestCase knows which accounts
        // to delete.
        QString name;
        uid_t uid = 0;
        gid_t gid = 0;
    };

    User victim, attacker;
    bool usersMade = false;

    static bool makeUser(User &user, const QString &name)
    {
        QProcess useradd;
        useradd.start("useradd", {"--system", "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
        if (!useradd.waitForFinished(30000) || useradd.exitCode() != 0)
            return false;
        // The entry is in static storage that a later lookup may overwrite, so its ids are copied
        // out at once.
        const passwd *entry = ::getpwnam(qPrintable(name));
        if (!entry)
            return false;
        user = {name, entry->pw_uid, entry->pw_gid};
        return true;
    }

    // Arguments that run the rest as this user, with no other groups.
    static QStringList as(const User &user)
    {
        // The closing "--" ends setpriv's own options; whatever the caller appends is taken as the
        // command to run.
        return {"--reuid=" + QString::number(user.uid), "--regid=" + QString::number(user.gid), "--clear-groups", "--"};
    }

    // A folder of the user's own, as a login would give: private and owned by them.
    static QString ownFolder(const QTemporaryDir &base, const QString &name, const User &user)
    {
        // Returns an empty path if the owner could not be changed, which the test checks before it
        // goes on.
        const QString path = base.path() + "/" + name;
        QDir().mkpath(path);
        if (::chown(QFile::encodeName(path).constData(), user.uid, user.gid) != 0)
            return {};
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::getuid() != 0)
            QSKIP("making two ordinary users needs root");
        // The process id keeps the account names of two simultaneous test runs apart.
        const QString suffix = QString::number(QCoreApplication::applicationPid());
        if (!makeUser(victim, "ostrel-v" + suffix) || !makeUser(attacker, "ostrel-a" + suffix))
            QSKIP("useradd could not make the two users");
        usersMade = true;
    }

    void cleanupTestCase()
    {
        for (const User *user : {&victim, &attacker}) {
            if (!user->name.isEmpty())
                QProcess::execute("userdel", {user->name});
        }
    }

    void anotherUserCannotStopNorFreezeTheClient_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("in the session's runtime folder") << true;
        QTest::newRow("without a runtime folder") << false;
    }

    void anotherUserCannotStopNorFreezeTheClient()
    {
        QFETCH(bool, runtimeFolder);
        QTemporaryDir base;
        // QTemporaryDir makes its folder for the owner alone, here root. Mode 0705 lets both users
        // pass through to their own folders below it.
        QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        const QString runtime = ownFolder(base, "run", victim);
        const QString home = ownFolder(base, "home", victim);
        const QString attackerHome = ownFolder(base, "attacker", attacker);
        QVERIFY(!runtime.isEmpty() && !home.isEmpty() && !attackerHome.isEmpty());
        QVERIFY(writeSettings(home + "/config", {{"logs", "1"}}));
        // The settings were written by root, so the whole tree is handed to the user whose client
        // must read and write there. The group has the user's name because of --user-group.
        QProcess::execute("chown", {"-R", victim.name + ":" + victim.name, home});

        // The attacker knows the victim's runtime path and user id, as anyone on the machine does.
        QProcess forger;
        QProcessEnvironment attackerEnvironment = QProcessEnvironment::systemEnvironment();
        attackerEnvironment.insert("HOME", attackerHome);
        forger.setProcessEnvironment(attackerEnvironment);
        forger.start("setpriv", as(attacker) + QStringList{OSTREL_GUARD_FORGER, runtime, QString::number(victim.uid)});
        // The client must not start before the helper has reported "forged", or the test could
        // pass with nothing in its way.
        QVERIFY(forger.waitForReadyRead(10000));
        QVERIFY2(forger.readAll().startsWith("forged"), "the forger ran");

        ClientProcess client(home + "/config");
        client.program = "setpriv";
        for (const auto &variable : {std::make_pair("HOME", home), std::make_pair("XDG_DATA_HOME", home + "/data"),
                                     std::make_pair("XDG_CACHE_HOME", home + "/cache")})
            client.setEnvironment(variable.first, variable.second);
        QProcessEnvironment environment = client.process.processEnvironment();
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        // Removed explicitly in the second case, since the session running the tests may have a
        // runtime folder that would be inherited.
        if (runtimeFolder)
            environment.insert("XDG_RUNTIME_DIR", runtime);
        else
            environment.remove("XDG_RUNTIME_DIR");
        client.process.setProcessEnvironment(environment);
        client.start(as(victim) + QStringList{OSTREL_EXECUTABLE, "--server", "127.0.0.80", "--noupdate", "--nomonitor", "--noclose"});

        // A client frozen at startup never logs its connection attempt, so the time limit turns a
        // freeze into a failure. The result is checked only after the helper has been stopped.
        const bool started = client.waitForLog("Trying connect to 127.0.0.80", 30000);
        forger.terminate();
        QVERIFY(forger.waitForFinished(10000));
        QVERIFY2(started, qPrintable("the victim's client did not start: " + client.log()));
        QCOMPARE(client.process.state(), QProcess::Running);
        // The folder planted in the temporary folder is not the client's: its guard still holds.
        QVERIFY2(!client.log().contains("Can't make sure that one client runs"), qPrintable(client.log()));
        // With no runtime folder, the lock file is expected in the user's own cache folder.
        if (!runtimeFolder)
            QVERIFY(QFile::exists(home + "/cache/ostrel/instance.lock"));
    }
};

QTEST_GUILESS_MAIN(TestOtherUser)
#include "tst_otheruser.moc"
