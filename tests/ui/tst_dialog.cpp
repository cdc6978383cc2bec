/*
 * Tests what the dialogs share: a scene built on demand, a fixed and centred window, closing that
 * only hides, lookup of items by name, and calls that survive a scene that cannot be loaded. Most
 * tests take a scene's file name from a data row, let makeDialog() build the matching class, and
 * reach its window through one of its items. Several depend on process-wide state, namely the list
 * of top-level windows and the application's quit handling, so dialogs are local to each test and
 * gone before the next begins.
 */
#include <QApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "config/ostrelconfig.h"
#include "quickclick.h"
#include "ui/logindialog.h"
#include "ui/settingsdialog.h"
#include "ui/statisticdialog.h"
#include "update/downloaddialog.h"

class TestDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sceneIsBuiltOnceWhenFirstNeeded_data();
    void sceneIsBuiltOnceWhenFirstNeeded();
    void windowIsFixedAndCentred_data();
    void windowIsFixedAndCentred();
    void closingHidesAndKeepsTheProgramRunning();
    void findItemSearchesTheWholeTree_data();
    void findItemSearchesTheWholeTree();
    void missingSceneIsHarmless();
};

// Null when the item is missing, is not a Quick item or is in no window, so callers check the
// result before using it.
static QWindow *windowOf(QObject *item)
{
    auto *quickItem = qobject_cast<QQuickItem *>(item);
    return quickItem ? quickItem->window() : nullptr;
}

// Picks the dialog class by scene file. A scene not listed gets a plain Dialog, to which
// giveValues() gives nothing.
static std::unique_ptr<Dialog> makeDialog(const QString &scene)
{
    const QString url = QStringLiteral("qrc:/") + scene;
    if (scene == QLatin1String("loginDialog.qml"))
        return std::make_unique<LoginDialog>(url);
    if (scene == QLatin1String("settingsDialog.qml"))
        return std::make_unique<SettingsDialog>(url);
    if (scene == QLatin1String("statisticDialog.qml"))
        return std::make_unique<StatisticDialog>(url);
    if (scene == QLatin1String("downloadDialog.qml"))
        return std::make_unique<DownloadDialog>(url);
    return std::make_unique<Dialog>(url);
}

// What the client gives each dialog before anyone opens it.
static void giveValues(Dialog &dialog)
{
    // The tests hold the dialogs through the base class, so the real type is found again here to
    // reach its own setters.
    if (auto *login = dynamic_cast<LoginDialog *>(&dialog)) {
        login->fill(QStringLiteral("alice"), QStringLiteral("5f4dcc3b"), false, QStringLiteral("Ulmar"));
    } else if (auto *settings = dynamic_cast<SettingsDialog *>(&dialog)) {
        OstrelConfig config;
        config.address = QStringLiteral("127.0.0.7");
        settings->load(config);
    } else if (auto *statistics = dynamic_cast<StatisticDialog *>(&dialog)) {
        statistics->setStatusText(QStringLiteral("Connecting to: "));
        statistics->setServerText(QStringLiteral("127.0.0.7"));
        statistics->setWeekStatistic(2048, 1536, 45.5);
    } else if (auto *download = dynamic_cast<DownloadDialog *>(&dialog)) {
        // 0.25 is exact in both float and double, so the gauge can be compared with the double
        // 0.25 in the data row.
        download->setProgress(0.25f);
    }
}

void TestDialog::sceneIsBuiltOnceWhenFirstNeeded_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value"); // what giveValues put there

    QTest::newRow("login") << "loginDialog.qml" << "loginTextField" << QByteArray("text") << QVariant("alice");
    // The selector "Ulmar" given by giveValues() must already have chosen the logo when the scene
    // is built. The expected value is a QUrl because an image's source property is a URL, not a
    // string.
    QTest::newRow("login brand") << "loginDialog.qml" << "logoImage" << QByteArray("source")
                                 << QVariant(QUrl("qrc:/files/resources/ulmar_logo.png"));
    QTest::newRow("settings") << "settingsDialog.qml" << "connectField" << QByteArray("text") << QVariant("127.0.0.7");
    QTest::newRow("statistics") << "statisticDialog.qml" << "connectLabel" << QByteArray("text")
                                << QVariant("Connecting to: 127.0.0.7");
    QTest::newRow("statistics gauge") << "statisticDialog.qml" << "weekProgressBar" << QByteArray("value")
                                      << QVariant(45.5);
    QTest::newRow("download") << "downloadDialog.qml" << "downloadProgressBar" << QByteArray("value") << QVariant(0.25);
}

void TestDialog::sceneIsBuiltOnceWhenFirstNeeded()
{
    QFETCH(QString, scene);
    QFETCH(QString, item);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);

    const auto dialog = makeDialog(scene);
    giveValues(*dialog);
    // Hiding a dialog that was never shown must not build its scene; neither must the setters
    // called before.
    dialog->hide();
    QVERIFY(!dialog->isBuilt());
    // Counts the windows of the whole application, so a window left over from another test would
    // fail here.
    QVERIFY(QGuiApplication::topLevelWindows().isEmpty());

    dialog->show();
    QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
    QWindow *window = QGuiApplication::topLevelWindows().first();
    QVERIFY(window->isVisible());
    // The values were set before the scene existed, so the dialog has to have kept them and
    // applied them while building.
    QCOMPARE(dialog->findItem(item)->property(property), value);

    dialog->hide();
    dialog->show();
    // Compares the window pointers, not just their number: a second showing must reuse the first
    // window.
    QCOMPARE(QGuiApplication::topLevelWindows(), QWindowList{window});
}

void TestDialog::windowIsFixedAndCentred_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("item"); // any item of the scene, to reach its window
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");

    QTest::newRow("login") << "loginDialog.qml" << "loginTextField" << QSize(300, 400) << "Ostrel login";
    QTest::newRow("settings") << "settingsDialog.qml" << "connectField" << QSize(220, 368) << "Ostrel settings";
    QTest::newRow("statistics") << "statisticDialog.qml" << "connectLabel" << QSize(500, 320) << "Ostrel statistics";
    QTest::newRow("download") << "downloadDialog.qml" << "downloadProgressBar" << QSize(400, 40) << "Ostrel";
}

void TestDialog::windowIsFixedAndCentred()
{
    QFETCH(QString, scene);
    QFETCH(QString, item);
    QFETCH(QSize, size);
    QFETCH(QString, title);

    const auto dialog = makeDialog(scene);
    // findItem() builds the scene if needed but does not show it, so the window can be examined
    // while still hidden.
    QWindow *window = windowOf(dialog->findItem(item));
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->title(), title);
    QCOMPARE(window->size(), size);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window->minimumSize(), size);
    QCOMPARE(window->maximumSize(), size);
    // The available area leaves out panels and docks, so the expected centre can differ from the
    // centre of the full screen.
    QCOMPARE(window->geometry().center(), window->screen()->availableGeometry().center());

    const Qt::WindowFlags flags = window->flags();
    for (Qt::WindowType hint : {Qt::CustomizeWindowHint, Qt::WindowSystemMenuHint, Qt::WindowTitleHint,
                                Qt::WindowCloseButtonHint})
        QVERIFY(flags.testFlag(hint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
}

// Closes the window from inside the application's event loop, as the title-bar button does, and
// tells whether the loop went on: 0 when closing ended the program, StillRunning otherwise. The
// quit request that closing the last window posts is handled at once; the margin is generous.
static constexpr int StillRunning = 7;
static int closeInEventLoop(QWindow *window)
{
    // The timer fires only once exec() below is running, so the close happens inside the loop.
    // With the window as its context the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, window, [window] {
        window->close();
        // If closing posted a quit, exec() has returned 0 before these 100 ms are over; if not,
        // this ends the loop with StillRunning.
        QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(StillRunning); });
    });
    return QCoreApplication::exec();
}

void TestDialog::closingHidesAndKeepsTheProgramRunning()
{
    // Watches the signal for both halves of the test: one emission is expected for the plain view
    // and none for the dialog.
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);

    {
        // A plain view shows what closing the last window does when nothing prevents it.
        QQuickView plain(QUrl(QStringLiteral("qrc:/downloadDialog.qml")));
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        // The control case: it shows that closeInEventLoop() can detect a program that ends, which
        // gives the StillRunning result below its meaning.
        QCOMPARE(closeInEventLoop(&plain), 0);
        QCOMPARE(lastWindowClosed.count(), 1);
    }
    // Starts the count again so that the zero expected below is about the dialog alone.
    lastWindowClosed.clear();

    StatisticDialog dialog(QStringLiteral("qrc:/statisticDialog.qml"));
    dialog.setStatusText(QStringLiteral("Connected to: "));
    dialog.setServerText(QStringLiteral("127.0.0.1"));
    QWindow *window = windowOf(dialog.findItem(QStringLiteral("connectLabel")));
    QVERIFY(window);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(closeInEventLoop(window), StillRunning);
    QVERIFY(!window->isVisible());
    QCOMPARE(lastWindowClosed.count(), 0);

    // A close event delivered straight to the window behaves the same.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCloseEvent closeEvent;
    // sendEvent() delivers the event before it returns, so the window's state can be checked on
    // the next line without waiting.
    QCoreApplication::sendEvent(window, &closeEvent);
    QVERIFY(!window->isVisible());

    // The scene survives: the next showing brings back the same content.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(dialog.findItem(QStringLiteral("connectLabel"))->property("text").toString(),
             QStringLiteral("Connected to: 127.0.0.1"));
}

void TestDialog::findItemSearchesTheWholeTree_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");

    QTest::newRow("inside a column and an item") << "loginDialog.qml" << "rememberSwitch" << true;
    QTest::newRow("inside a row beside the logo") << "loginDialog.qml" << "logoImage" << true;
    QTest::newRow("inside a repeated gauge column") << "statisticDialog.qml" << "monthDownloadLabel" << true;
    QTest::newRow("gauge") << "statisticDialog.qml" << "weekProgressBar" << true;
    QTest::newRow("repeated switch row") << "settingsDialog.qml" << "authByLoginSwitch" << true;
    QTest::newRow("unknown name") << "settingsDialog.qml" << "noSuchItem" << false;
}

void TestDialog::findItemSearchesTheWholeTree()
{
    QFETCH(QString, scene);
    QFETCH(QString, name);
    QFETCH(bool, found);

    const auto dialog = makeDialog(scene);
    QObject *item = dialog->findItem(name);
    // An unknown name must give null, not some other item. The name is compared only when an item
    // was expected, since there is nothing to read otherwise.
    QCOMPARE(item != nullptr, found);
    if (found)
        QCOMPARE(item->objectName(), name);
}

void TestDialog::missingSceneIsHarmless()
{
    const QString missing = QStringLiteral("qrc:/noSuchScene.qml");

    // With no scene there are no items and no window, so findItem() returns null, and show() and
    // hide() must simply return.
    Dialog dialog(missing);
    QVERIFY(!dialog.findItem(QStringLiteral("connectLabel")));
    dialog.show();
    dialog.hide();

    // Without a scene, what the dialog was given stays readable.
    LoginDialog login(missing);
    login.fill(QStringLiteral("user"), QStringLiteral("secret"), false, QStringLiteral("Ulmar"));
    login.show();
    // The password and the remember choice can only come from what fill() was given, as there are
    // no controls to read.
    QCOMPARE(login.password(), QStringLiteral("secret"));
    QVERIFY(!login.isRememberChecked());

    // For the statistics and settings dialogs nothing is compared: the test passes if setters,
    // load() and switch handlers get through without a scene.
    StatisticDialog statistics(missing);
    statistics.setStatusText(QStringLiteral("Disconnected"));
    statistics.setDayStatistic(1, 2, 3);

    SettingsDialog settings(missing);
    settings.load(OstrelConfig());
    settings.onIpSwitch();
    settings.onBlockSwitch();
}

QTEST_MAIN(TestDialog)
#include "tst_dialog.moc"
