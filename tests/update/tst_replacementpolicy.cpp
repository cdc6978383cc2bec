/*
 * Asks the policy whether a client at a given path may replace itself, and compares the reason it
 * gives, where an empty string means yes. The user id and the package flag are passed as
 * arguments, so the tests can play root or a stranger without changing their own identity. One
 * table varies path, build and user; the other varies only the folder's mode, and needs root to
 * hand that folder to another user and group.
 */
#include <QDir>
#include <QtTest>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "update/replacementpolicy.h"

// Where a client may replace its own executable: only a build that is not a package's, run by an
// ordinary user, from a folder of that user's outside the system's program folders.
class TestReplacementPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusals_data()
    {
        QTest::addColumn<QString>("folder"); // relative: under a folder of this test's
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QString>("user");   // "owner": the folder's owner, "other", or "root"
        QTest::addColumn<QString>("refusal"); // empty: it may

        QTest::newRow("own folder") << "mine" << false << "owner" << QString();
        QTest::newRow("package build") << "mine" << true << "owner" << "made for a package";
        QTest::newRow("another user's folder") << "mine" << false << "other" << "belongs to another user";
        // The folder belongs to the ordinary user here, yet the reason must be root and not the
        // foreign owner.
        QTest::newRow("root") << "mine" << false << "root" << "it runs as root";
        QTest::newRow("/usr/bin") << "/usr/bin" << false << "owner" << "a folder of the system";
        QTest::newRow("/usr/local/bin") << "/usr/local/bin" << false << "owner" << "a folder of the system";
        // This folder need not exist and the system's folders are normally root's, yet the reason
        // must be the system folder: the path is judged before the folder is examined.
        QTest::newRow("/opt") << "/opt/ostrel" << false << "owner" << "a folder of the system";
        QTest::newRow("/bin") << "/bin" << false << "owner" << "a folder of the system";
        QTest::newRow("/sbin") << "/sbin" << false << "owner" << "a folder of the system";
        QTest::newRow("/lib64") << "/lib64/ostrel" << false << "owner" << "a folder of the system";
        QTest::newRow("/libexec") << "/libexec" << false << "owner" << "a folder of the system";
        // Without a leading slash this is created below the temporary folder, so only paths that
        // start at the root may count as the system's.
        QTest::newRow("a folder named like one, elsewhere") << "usr/bin" << false << "owner" << QString();
        QTest::newRow("missing folder") << "gone/away" << false << "owner" << "cannot be examined";
    }

    // Another user who may write to the folder could plant a link where the download goes.
    void folderModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("refusal");
        const QString shared = "can be changed by other users";
        QTest::newRow("0700") << 0700 << QString();
        QTest::newRow("0755") << 0755 << QString();
        QTest::newRow("0775, a shared group") << 0775 << shared;
        QTest::newRow("0777") << 0777 << shared;
        // The sticky bit only keeps users from removing or renaming each other's files; they can
        // still create new ones.
        QTest::newRow("1777, sticky") << 01777 << shared;
    }

    void folderModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, refusal);
        if (::geteuid() != 0)
            QSKIP("only root can give the folder to nobody and a group that is not nobody's own");
        QTemporaryDir work;
        const passwd *nobody = ::getpwnam("nobody");
        const group *shared = ::getgrnam("nogroup");
        QVERIFY(nobody && shared);
        const QByteArray path = QFile::encodeName(work.filePath("mine"));
        QVERIFY(QDir().mkpath(work.filePath("mine")));
        QCOMPARE(::chown(path.constData(), nobody->pw_uid, shared->gr_gid), 0);
        // Set explicitly because mkpath applies the umask, which would turn 0777 into 0755 under a
        // umask of 022.
        QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);

        // No executable is written: the path alone leads to the folder that is judged.
        const QString actual = selfReplacementRefusal(work.filePath("mine/ostrel"), false, nobody->pw_uid);
        // An empty refusal needs its own branch, since every string contains the empty one and the
        // check would pass for any reason.
        if (refusal.isEmpty())
            QVERIFY2(actual.isEmpty(), qPrintable(actual));
        else
            QVERIFY2(actual.contains(work.filePath("mine") + " " + refusal), qPrintable(actual));
    }

    void refusals()
    {
        QFETCH(QString, folder);
        QFETCH(bool, packaged);
        QFETCH(QString, user);
        QFETCH(QString, refusal);

        QTemporaryDir work;
        const bool ofTheTest = !folder.startsWith('/');
        const QString path = ofTheTest ? work.filePath(folder) : folder;
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        // An ordinary user owns the test's folders: as root, nobody plays that user.
        const unsigned owner = ::geteuid() == 0 ? nobody->pw_uid : ::geteuid();
        // The "gone" row stays uncreated on purpose, to see what a folder that cannot be examined
        // gives.
        if (ofTheTest && !folder.startsWith("gone")) {
            QVERIFY(QDir().mkpath(path));
            // A group of -1 leaves the group as it is. The result counts only for root, as an
            // ordinary user already owns what was just created.
            QVERIFY(::chown(QFile::encodeName(path).constData(), owner, gid_t(-1)) == 0 || ::geteuid() != 0);
        }
        // The id one above the owner's need not belong to an account; it only has to differ from
        // the owner's and from 0.
        const unsigned id = user == "root" ? 0 : user == "other" ? owner + 1 : owner;

        const QString actual = selfReplacementRefusal(path + "/ostrel", packaged, id);
        if (refusal.isEmpty())
            QVERIFY2(actual.isEmpty(), qPrintable(actual));
        else
            QVERIFY2(actual.contains(refusal), qPrintable(actual));
    }
};

QTEST_GUILESS_MAIN(TestReplacementPolicy)
#include "tst_replacementpolicy.moc"
