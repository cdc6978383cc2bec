// Every picture the program addresses is in the resource tree, readable, and of the size the
// tray, the dialogs and the Windows builds expect.
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtTest>

// Everything is read through resource paths, so a file that is on disk but left out of the
// resource list fails here too.
class TestPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pngSizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // Three states for three brands give nine rows: "logged" asks for ostrel_logged at 16 by
        // 16, and for melvo_logged and ulmar_logged at 32 by 32.
        for (const char *state : {"notconnected", "notlogged", "logged"}) {
            QTest::addRow("ostrel %s", state) << QStringLiteral("ostrel_%1").arg(QLatin1String(state)) << QSize(16, 16);
            QTest::addRow("melvo %s", state) << QStringLiteral("melvo_%1").arg(QLatin1String(state)) << QSize(32, 32);
            QTest::addRow("ulmar %s", state) << QStringLiteral("ulmar_%1").arg(QLatin1String(state)) << QSize(32, 32);
        }
        QTest::newRow("ostrel logo") << "ostrel_logo" << QSize(500, 500);
        QTest::newRow("melvo logo") << "melvo_logo" << QSize(66, 80);
        QTest::newRow("ulmar logo") << "ulmar_logo" << QSize(160, 160);
        QTest::newRow("mascot") << "mascot" << QSize(255, 340);
        QTest::newRow("restart hint") << "excl_small" << QSize(20, 20);
        QTest::newRow("upload") << "triangle_up" << QSize(224, 207);
        QTest::newRow("download") << "triangle_down" << QSize(224, 207);
    }

    void pngSizes()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QImage image(QStringLiteral(":/files/resources/%1.png").arg(name));
        QVERIFY2(!image.isNull(), qPrintable(name));
        QCOMPARE(image.size(), size);
        // This asks for a pixel format with alpha; it does not prove that some pixel is
        // transparent.
        QVERIFY(image.hasAlphaChannel());
    }

    // The three tray states must differ at a glance, not only in a few pixels.
    void trayStatesDiffer_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("ostrel") << "ostrel";
        QTest::newRow("melvo") << "melvo";
        QTest::newRow("ulmar") << "ulmar";
    }

    void trayStatesDiffer()
    {
        QFETCH(QString, prefix);
        const QStringList states = {"notconnected", "notlogged", "logged"};
        QList<QRgb> averages;
        for (const QString &state : states) {
            const QImage image = QImage(QStringLiteral(":/files/resources/%1_%2.png").arg(prefix, state))
                                     .convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!image.isNull());
            // Smooth scaling to a single pixel blends the whole picture into one colour, which
            // stands for the impression it gives at a glance.
            averages << image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixel(0, 0);
        }
        for (int i = 0; i < averages.size(); ++i) {
            for (int j = i + 1; j < averages.size(); ++j) {
                // The distance is the sum of the three channel differences, from 0 to 765, with
                // alpha left out. Averages of (200, 40, 40) and (40, 180, 40) are 160 + 140 + 0 =
                // 300 apart and pass; two greys of 120 and 100 are exactly 60 apart and fail.
                const int distance = qAbs(qRed(averages[i]) - qRed(averages[j]))
                                     + qAbs(qGreen(averages[i]) - qGreen(averages[j]))
                                     + qAbs(qBlue(averages[i]) - qBlue(averages[j]));
                QVERIFY2(distance > 60, qPrintable(states[i] + " vs " + states[j]));
            }
        }
    }

    void iconFrames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("ostrel") << "main" << QList<int>{16, 32, 48};
        QTest::newRow("melvo") << "melvo_main" << QList<int>{16, 32, 48};
        QTest::newRow("ulmar") << "ulmar_main" << QList<int>{16, 32};
    }

    void iconFrames()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, sizes);
        QImageReader reader(QStringLiteral(":/files/resources/%1.ico").arg(name));
        QList<int> found;
        // A file that can't be read offers no frames, so the loop is skipped and the empty list
        // fails the comparison at the end.
        for (int frame = 0; frame < reader.imageCount(); ++frame) {
            QVERIFY(reader.jumpToImage(frame));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.width(), image.height());
            found << image.width();
        }
        // The order of frames inside the file doesn't matter: 48, 16, 32 is accepted as 16, 32,
        // 48. A missing, extra or repeated size still fails.
        std::sort(found.begin(), found.end());
        QCOMPARE(found, sizes);
    }

    // Each Windows build names its icon, and the icon is shipped beside the script.
    void resourceScriptsNameTheirIcon_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("fileVersion");
        QTest::addColumn<QString>("productVersion");
        QTest::newRow("ostrel") << "ostrel" << "main.ico" << "4,9,1,0" << "9,1,0,0";
        QTest::newRow("melvo") << "melvo" << "melvo_main.ico" << "4,9,1,0" << "9,1,0,0";
        QTest::newRow("ulmar") << "ulmar" << "ulmar_main.ico" << "3,8,1,0" << "10,0,0,0";
    }

    void resourceScriptsNameTheirIcon()
    {
        QFETCH(QString, script);
        QFETCH(QString, icon);
        QFETCH(QString, fileVersion);
        QFETCH(QString, productVersion);
        QFile file(QStringLiteral(":/files/resources/%1.rc").arg(script));
        // Text mode turns Windows line ends into a bare newline, which the version searches below
        // rely on.
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("IDI_ICON1 ICON \"%1\"").arg(icon)));
        QVERIFY(QFile::exists(QStringLiteral(":/files/resources/%1").arg(icon)));
        // The newline pins the end of the number; without it 4,9,1,0 would also be found in
        // 4,9,1,05.
        QVERIFY(text.contains(QStringLiteral("FILEVERSION %1\n").arg(fileVersion)));
        QVERIFY(text.contains(QStringLiteral("PRODUCTVERSION %1\n").arg(productVersion)));
        // The script spells the closing zero as a backslash and a 0, hence the doubled backslash.
        QVERIFY(text.contains(QStringLiteral("VALUE \"OriginalFilename\", \"%1.exe\\0\"").arg(script)));
        // The translation names the string block, or Windows finds none of the names.
        QVERIFY(text.contains(QStringLiteral("BLOCK \"040904E4\"")));
        // The block name is these two numbers in hexadecimal: 0x0409 and 1252, which is 0x04E4,
        // give 040904E4.
        QVERIFY(text.contains(QStringLiteral("VALUE \"Translation\", 0x0409, 1252")));
    }
};

// QImage works without a GUI application, unlike QPixmap, so this runs without a display.
QTEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
