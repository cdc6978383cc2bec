// Loads each compiled translation from the resource tree and looks texts up by context, the way
// the tray, the dialogs and start-up do.
#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

namespace {

// Product: names the product or the executable; a partner brand renames it.
// TitleBlock: a further word of the login dialog's title block, which a brand may rename too.
enum Kind { Plain, Product, TitleBlock };

// One lookup key and what the brand tests may expect of it. A text added to the table is picked up
// by every test that loops over it, so it then needs a Russian and a Kazakh translation.
struct Text
{
    const char *context;
    // Has to match the text in the program character for character, blanks included: the usage
    // line starts with two blanks and "server: " ends with one.
    const char *source;
    // Plain by default, so only entries a brand may rename name their kind.
    Kind kind = Plain;
};

// Every text the user can see, by the context it is looked up with.
const Text allTexts[] = {
    {"QObject", "Ostrel", Product},
    {"QObject", "Ostrel login", Product},
    {"QObject", "Ostrel settings", Product},
    {"QObject", "Ostrel statistics", Product},
    {"QObject", "Ostrel is already running", Product},
    {"QObject", "Ostrel warning", Product},
    {"QObject", "ostrel", Product},
    {"QObject", "I couldn't detect any system tray on this system."},
    {"QObject", "Usage:"},
    {"QObject", "  ostrel.exe [parameters]", Product},
    {"QObject", "Parameters:"},
    {"QObject", "show the version and exit"},
    {"QObject", "show this help"},
    {"QObject", "prevent application close on PC blocking"},
    {"QObject", "log level: NONE, INFO, DEBUG"},
    {"QObject", "connection monitoring delay in msec"},
    {"QObject", "do not send connections information"},
    {"QObject", "do not save credentials"},
    {"QObject", "disable login/password authorization"},
    {"QObject", "disable domain authorization"},
    {"QObject", "disable ip address authorization"},
    {"QObject", "disable new version notifications"},
    {"QObject", "disable 'Disconnect' menu item"},
    {"QObject", "disable 'Quit' menu item"},
    {"QObject", "connect to specified server"},
    {"QObject", "Can't create logs folder %1 (%2). Logging into file is disabled"},
    {"QObject", "Can't assign log file %1 (%2). Logging into file is disabled"},
    {"SystemTray", "Connect"},
    {"SystemTray", "Disconnect"},
    {"SystemTray", "Login"},
    {"SystemTray", "Quit"},
    {"SystemTray", "Settings"},
    {"SystemTray", "Status"},
    {"SystemTray", "%1 \u2014 not connected"},
    {"SystemTray", "%1 \u2014 not connected to %2"},
    {"SystemTray", "%1 \u2014 connected to %2, not logged in"},
    {"SystemTray", "%1 \u2014 logged in to %2"},
    {"Ostrel", "All auth has failed"},
    {"Ostrel", "Connect from this user is already exists"},
    {"Ostrel", "Connected"},
    {"Ostrel", "Connected to: "},
    {"Ostrel", "Connecting to: "},
    {"Ostrel", "Disconnected"},
    {"Ostrel", "Error"},
    {"Ostrel", "Warning"},
    {"Ostrel", "server: "},
    {"Ostrel", "wrong password"},
    {"Ostrel", "The password could not be remembered: the system's keyring is not available or is locked. "
               "\"Remember me\" has been switched off."},
    {"Ostrel", "New version"},
    {"Ostrel", "Version %1 is available: ask your administrator"},
    {"downloadDialog", "Downloading"},
    {"loginDialog", "Brontal", Product},
    {"loginDialog", "Internet", TitleBlock},
    {"loginDialog", "Gateway", TitleBlock},
    {"loginDialog", "Remember me"},
    {"loginDialog", "login"},
    {"loginDialog", "password"},
    {"settingsDialog", "Apply"},
    {"settingsDialog", "Auth by IP"},
    {"settingsDialog", "Auth by domain"},
    {"settingsDialog", "Auth by login"},
    {"settingsDialog", "Changes will be applied on restart"},
    {"settingsDialog", "Close on block"},
    {"settingsDialog", "Connect to"},
    {"settingsDialog", "Max reconnects"},
    {"settingsDialog", "Save logs"},
    {"settingsDialog", "Greyed settings are set by your administrator"},
    {"statisticDialog", "Day quota"},
    {"statisticDialog", "Disconnected"},
    {"statisticDialog", "Month quota"},
    {"statisticDialog", "Week quota"},
    {"statisticDialog", "Day upload: %1"},
    {"statisticDialog", "Day download: %1"},
    {"statisticDialog", "Week upload: %1"},
    {"statisticDialog", "Week download: %1"},
    {"statisticDialog", "Month upload: %1"},
    {"statisticDialog", "Month download: %1"},
};

// Names the entry in a failure message, since the tests that loop over the table have no data row
// to tell which text failed. The tray's quit item comes out as SystemTray / "Quit".
QString describe(const Text &text)
{
    return QStringLiteral("%1 / \"%2\"").arg(QLatin1String(text.context), QLatin1String(text.source));
}

} // namespace

// Each test asks a translator of its own directly and does not install it in the application, so
// one file can't influence the result of another. An empty answer means that the file has no
// translation; an application would then show the source text.
class TestTranslations : public QObject
{
    Q_OBJECT

private:
    // A failed check leaves only this helper, not the calling test. The test goes on with an empty
    // translator but is already marked as failed.
    void load(QTranslator &translator, const QString &name)
    {
        QVERIFY2(translator.load(QStringLiteral(":/translation/%1.qm").arg(name)), qPrintable(name));
    }

private Q_SLOTS:
    void trayTexts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected"); // empty: the file must leave the text alone

        const QList<QPair<QString, QString>> russian = {
            {"Connect", QStringLiteral("Подключиться")}, {"Disconnect", QStringLiteral("Отключиться")},
            {"Login", QStringLiteral("Авторизация")},     {"Quit", QStringLiteral("Выход")},
            {"Settings", QStringLiteral("Настройки")},    {"Status", QStringLiteral("Статус")}};
        // Each text gives three rows, 18 in all. "Quit" must become "Выход" in Russian, while the
        // English and the Melvo file must both answer with nothing.
        for (const auto &row : russian) {
            QTest::addRow("rus %s", qPrintable(row.first)) << "locale_rus" << row.first << row.second;
            QTest::addRow("en %s", qPrintable(row.first)) << "locale_en" << row.first << QString();
            QTest::addRow("melvo %s", qPrintable(row.first)) << "locale_melvo" << row.first << QString();
        }
    }

    void trayTexts()
    {
        QFETCH(QString, file);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QTranslator translator;
        load(translator, file);
        // A null and an empty string compare equal here, so the rows with QString() accept either
        // form of "not translated".
        QCOMPARE(translator.translate("SystemTray", source.toUtf8().constData()), expected);
    }

    // Russian and Kazakh translate every text; Kazakh must not simply repeat the English.
    void everyTextTranslated_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("mustDiffer");
        // Russian may repeat a source text unchanged; only the Kazakh row turns on the stricter
        // check.
        QTest::newRow("rus") << "locale_rus" << false;
        QTest::newRow("ulmar") << "locale_ulmar" << true;
    }

    void everyTextTranslated()
    {
        QFETCH(QString, file);
        QFETCH(bool, mustDiffer);
        QTranslator translator;
        load(translator, file);
        for (const Text &text : allTexts) {
            const QString translated = translator.translate(text.context, text.source);
            // Trimming makes a translation of nothing but blanks count as missing.
            QVERIFY2(!translated.trimmed().isEmpty(), qPrintable(describe(text)));
            if (mustDiffer)
                QVERIFY2(translated != QLatin1String(text.source), qPrintable(describe(text)));
        }
    }

    void englishTranslatesNothing()
    {
        QTranslator translator;
        // The check inside load() matters here: with the file missing every lookup would be empty
        // as well, and the loop alone would pass.
        load(translator, "locale_en");
        for (const Text &text : allTexts)
            QVERIFY2(translator.translate(text.context, text.source).isEmpty(), qPrintable(describe(text)));
    }

    // The partner brand keeps the English interface and renames only the product.
    void melvoRenamesTheProductOnly()
    {
        QTranslator translator;
        load(translator, "locale_melvo");
        for (const Text &text : allTexts) {
            const QString translated = translator.translate(text.context, text.source);
            // Entries of kind TitleBlock match neither branch, so the brand is free to rename them
            // or leave them alone.
            if (text.kind == Product) {
                // Case is ignored because the table holds both "Ostrel" and "ostrel". The
                // "Brontal" entry is a product name too, so it must also come out with Melvo in
                // it.
                QVERIFY2(translated.contains(QLatin1String("Melvo"), Qt::CaseInsensitive), qPrintable(describe(text)));
                // Catches a half-renamed text that mentions both brands.
                QVERIFY2(!translated.contains(QLatin1String("Ostrel"), Qt::CaseInsensitive), qPrintable(describe(text)));
            } else if (text.kind == Plain) {
                QVERIFY2(translated.isEmpty(), qPrintable(describe(text)));
            }
        }
        // The full comparison adds what the loop can't see: the two leading blanks and the ".exe"
        // are kept.
        QCOMPARE(translator.translate("QObject", "  ostrel.exe [parameters]"), QStringLiteral("  melvo.exe [parameters]"));
    }

    void ulmarNamesItsOwnProduct()
    {
        QTranslator translator;
        load(translator, "locale_ulmar");
        for (const Text &text : allTexts) {
            // This brand has a translated interface, so the other kinds can't be expected to be
            // empty; everyTextTranslated() covers them.
            if (text.kind != Product)
                continue;
            const QString translated = translator.translate(text.context, text.source);
            QVERIFY2(translated.contains(QLatin1String("Ulmar"), Qt::CaseInsensitive), qPrintable(describe(text)));
            QVERIFY2(!translated.contains(QLatin1String("Ostrel"), Qt::CaseInsensitive), qPrintable(describe(text)));
        }
        // Stricter than the loop, which accepts the name anywhere and in any case: the executable
        // has to appear in lower case with its extension. The words around it are translated, so
        // they are not compared.
        QVERIFY(translator.translate("QObject", "  ostrel.exe [parameters]").contains(QLatin1String("ulmar.exe")));
    }

    // Wordings a reviewer asked for, and a Kazakh settings title short enough for its 220-pixel window.
    void reviewedWordings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");

        // The row title joins file and source because some sources are listed for both languages:
        // "server: " becomes "locale_rus server: " and "locale_ulmar server: ".
        const auto row = [](const char *file, const char *context, const char *source, const QString &expected) {
            QTest::addRow("%s %s", file, source) << file << context << source << expected;
        };
        // The hyphen belongs to the text: this and the next row are two parts of one compound
        // word, "Интернет-шлюз", so they have to be changed together.
        row("locale_rus", "loginDialog", "Internet", QStringLiteral("Интернет-"));
        row("locale_rus", "loginDialog", "Gateway", QStringLiteral("шлюз"));
        row("locale_rus", "settingsDialog", "Close on block", QStringLiteral("Закрывать\nпри блокировке"));
        row("locale_rus", "Ostrel", "Connecting to: ", QStringLiteral("Подключение к "));
        row("locale_rus", "Ostrel", "Connected to: ", QStringLiteral("Подключено к "));
        row("locale_rus", "Ostrel", "server: ", QStringLiteral("Сервер: "));
        row("locale_rus", "Ostrel", "wrong password", QStringLiteral("Неверный пароль"));
        // Only the label is translated; the three level names keep their spelling, here and in the
        // Kazakh row.
        row("locale_rus", "QObject", "log level: NONE, INFO, DEBUG", QStringLiteral("уровень журналирования: NONE, INFO, DEBUG"));
        row("locale_ulmar", "Ostrel", "server: ", QStringLiteral("Сервер: "));
        row("locale_ulmar", "Ostrel", "wrong password", QStringLiteral("Құпиясөз қате"));
        row("locale_ulmar", "QObject", "log level: NONE, INFO, DEBUG", QStringLiteral("журналдау деңгейі: NONE, INFO, DEBUG"));
        // The line break is part of the expected text in this and the next three rows, so moving
        // it to another word fails the test.
        row("locale_ulmar", "settingsDialog", "Auth by IP", QStringLiteral("IP арқылы\nавторизация"));
        row("locale_ulmar", "settingsDialog", "Auth by domain", QStringLiteral("Домен арқылы\nавторизация"));
        row("locale_ulmar", "settingsDialog", "Auth by login", QStringLiteral("Логин арқылы\nавторизация"));
        row("locale_ulmar", "settingsDialog", "Close on block", QStringLiteral("Құлыпталғанда\nжабу"));
        row("locale_ulmar", "settingsDialog", "Changes will be applied on restart",
            QStringLiteral("Өзгерістер бағдарламаны қайта іске қосқаннан кейін күшіне енеді"));
        row("locale_ulmar", "Ostrel", "Connect from this user is already exists",
            QStringLiteral("Бұл пайдаланушы басқа компьютерден қосылып тұр"));
        // This row is checked twice over: the wording here, and the brand name in
        // ulmarNamesItsOwnProduct().
        row("locale_ulmar", "QObject", "Ostrel settings", QStringLiteral("Ulmar баптаулары"));
    }

    void reviewedWordings()
    {
        QFETCH(QString, file);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QTranslator translator;
        load(translator, file);
        // The comparison is exact, so line breaks, trailing blanks and letter case all count. The
        // temporary byte arrays live until the call has returned, which is long enough for the
        // pointers taken from them.
        QCOMPARE(translator.translate(context.toLatin1().constData(), source.toUtf8().constData()), expected);
    }

    void russianUsageLineIsShortened()
    {
        QTranslator translator;
        load(translator, "locale_rus");
        // Russian drops both the leading blanks and the ".exe", unlike the Melvo file, which keeps
        // them.
        QCOMPARE(translator.translate("QObject", "  ostrel.exe [parameters]"), QStringLiteral("ostrel [parameters]"));
    }

    // Long Russian labels are broken in two so that they fit beside their controls.
    void russianLongLabelsBreak_data()
    {
        // Only the position of the break is tested, not the wording, so a label can be reworded
        // without touching these rows.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::newRow("domain auth") << "settingsDialog" << "Auth by domain";
        QTest::newRow("login auth") << "settingsDialog" << "Auth by login";
        QTest::newRow("close on block") << "settingsDialog" << "Close on block";
        QTest::newRow("max reconnects") << "settingsDialog" << "Max reconnects";
        QTest::newRow("day quota") << "statisticDialog" << "Day quota";
        QTest::newRow("week quota") << "statisticDialog" << "Week quota";
        QTest::newRow("month quota") << "statisticDialog" << "Month quota";
    }

    void russianLongLabelsBreak()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QTranslator translator;
        load(translator, "locale_rus");
        const QString translated = translator.translate(context.toUtf8().constData(), source.toUtf8().constData());
        // Exactly one break: a label left on one line and a label split into three both fail.
        QCOMPARE(translated.count(QLatin1Char('\n')), 1);
        // A break at either end would satisfy the count and still leave all the words on one line.
        // "Закрывать\nпри блокировке" passes, as its only break lies between words.
        QVERIFY(!translated.startsWith(QLatin1Char('\n')) && !translated.endsWith(QLatin1Char('\n')));
    }

    // Texts that a value is appended to keep their trailing blank.
    void appendedTextsKeepTheirSpace_data()
    {
        // The English and Melvo files are not listed, because they leave these texts untranslated
        // and an empty answer has no blank to end with.
        QTest::addColumn<QString>("file");
        QTest::newRow("rus") << "locale_rus";
        QTest::newRow("ulmar") << "locale_ulmar";
    }

    void appendedTextsKeepTheirSpace()
    {
        QFETCH(QString, file);
        QTranslator translator;
        load(translator, file);
        // Without the blank, "Подключено к " and the server's name would run together. The source
        // text itself serves as the failure message.
        for (const char *source : {"Connected to: ", "Connecting to: ", "server: "})
            QVERIFY2(translator.translate("Ostrel", source).endsWith(QLatin1Char(' ')), source);
    }
};

// Looking up translations needs no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
