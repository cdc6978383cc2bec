#include <QColor>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include "quickclick.h"
#include "ui/logindialog.h"

class TestLoginDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshSceneRemembers();
    void fillSetsFieldsAndBrand_data();
    void fillSetsFieldsAndBrand();
    void setPasswordEmitsOnlyOnChange_data();
    void setPasswordEmitsOnlyOnChange();
    void typingAndButtons();
};

static const QString scene = QStringLiteral("qrc:/loginDialog.qml");

static void typeText(QWindow *window, const char *text)
{
    for (; *text; ++text)
        QTest::keyClick(window, *text);
}

static QQuickView *viewOf(LoginDialog &dialog)
{
    auto *item = qobject_cast<QQuickItem *>(dialog.findItem(QStringLiteral("loginTextField")));
    return item ? qobject_cast<QQuickView *>(item->window()) : nullptr;
}

void TestLoginDialog::freshSceneRemembers()
{
    LoginDialog dialog(scene);
    QVERIFY(dialog.isRememberChecked());
    QCOMPARE(dialog.login(), QString());
    QCOMPARE(dialog.password(), QString());
}

void TestLoginDialog::fillSetsFieldsAndBrand_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("logo");
    QTest::addColumn<QString>("btnColor");
    QTest::addColumn<QString>("gradientStart");
    QTest::addColumn<QString>("gradientFinish");
    QTest::addColumn<QString>("rememberLabel");

    const QString ostrelLogo = QStringLiteral("qrc:/files/resources/ostrel_logo.png");
    QTest::newRow("English") << "en_EN" << ostrelLogo << "#2373a8" << "#2272ad" << "#8edbef" << "#2373a8";
    QTest::newRow("Russian") << "ru_RU" << ostrelLogo << "#2373a8" << "#2272ad" << "#8edbef" << "#2373a8";
    QTest::newRow("unknown selector") << "Melvo" << ostrelLogo << "#2373a8" << "#2272ad" << "#8edbef" << "#2373a8";
    QTest::newRow("melvo") << "melvo_MELVO" << "qrc:/files/resources/melvo_logo.png" << "#494d4e" << "#494d4e"
                           << "#97b27b" << "#cccccc";
    QTest::newRow("ulmar keeps the grey remember label")
        << "Ulmar" << "qrc:/files/resources/ulmar_logo.png" << "#494d4e" << "#494d4e" << "#97b27b" << "#cccccc";
}

void TestLoginDialog::fillSetsFieldsAndBrand()
{
    QFETCH(QString, locale);
    QFETCH(QString, logo);
    QFETCH(QString, btnColor);
    QFETCH(QString, gradientStart);
    QFETCH(QString, gradientFinish);
    QFETCH(QString, rememberLabel);

    LoginDialog dialog(scene);
    dialog.fill(QStringLiteral("alice"), QStringLiteral("5f4dcc3b"), false, locale);

    // Read before the window exists, and again right after show(), as the controller does.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(dialog.login(), QStringLiteral("alice"));
        QCOMPARE(dialog.password(), QStringLiteral("5f4dcc3b"));
        QVERIFY(!dialog.isRememberChecked());
        QCOMPARE(dialog.isBuilt(), pass == 1);
        dialog.show();
    }
    QCOMPARE(dialog.findItem(QStringLiteral("passwordTextField"))->property("text").toString(), QStringLiteral("5f4dcc3b"));
    QVERIFY(!dialog.findItem(QStringLiteral("rememberSwitch"))->property("checked").toBool());
    QCOMPARE(dialog.findItem(QStringLiteral("logoImage"))->property("source").toUrl(), QUrl(logo));
    QCOMPARE(dialog.findItem(QStringLiteral("mascotImage"))->property("source").toUrl(), QUrl());

    const QObject *root = viewOf(dialog)->rootObject();
    QCOMPARE(root->property("btnColor").value<QColor>(), QColor(btnColor));
    QCOMPARE(root->property("gradientStartColor").value<QColor>(), QColor(gradientStart));
    QCOMPARE(root->property("gradientFinishColor").value<QColor>(), QColor(gradientFinish));
    QCOMPARE(root->property("rememberLabelColor").value<QColor>(), QColor(rememberLabel));
}

void TestLoginDialog::setPasswordEmitsOnlyOnChange_data()
{
    QTest::addColumn<bool>("shownFirst");
    QTest::newRow("before the scene is built") << false;
    QTest::newRow("in the scene") << true;
}

void TestLoginDialog::setPasswordEmitsOnlyOnChange()
{
    QFETCH(bool, shownFirst);

    LoginDialog dialog(scene);
    if (shownFirst)
        dialog.show();
    QSignalSpy changed(&dialog, &LoginDialog::onPasswordChanged);

    dialog.setPassword(QString());
    QCOMPARE(changed.count(), 0);
    dialog.setPassword(QStringLiteral("secret")); // delivered before setPassword returns
    QCOMPARE(changed.count(), 1);
    dialog.setPassword(QStringLiteral("secret"));
    QCOMPARE(changed.count(), 1);
    dialog.setPassword(QStringLiteral("d41d8cd9"));
    QCOMPARE(changed.count(), 2);
    dialog.setLogin(QStringLiteral("alice"));
    QCOMPARE(changed.count(), 2);

    dialog.fill(QStringLiteral("bob"), QStringLiteral("d41d8cd9"), true, QString());
    QCOMPARE(changed.count(), 2);
    dialog.fill(QStringLiteral("bob"), QString(), true, QString());
    QCOMPARE(changed.count(), 3);
    dialog.setPassword(QStringLiteral("d41d8cd9"));
    QCOMPARE(changed.count(), 4);

    // Building the scene brings the password in without telling it again.
    dialog.show();
    QCOMPARE(changed.count(), 4);
    QCOMPARE(dialog.password(), QStringLiteral("d41d8cd9"));
    QVERIFY(dialog.isBuilt());
}

void TestLoginDialog::typingAndButtons()
{
    LoginDialog dialog(scene);
    QSignalSpy changed(&dialog, &LoginDialog::onPasswordChanged);
    QSignalSpy ok(&dialog, &LoginDialog::onOkButtonSignal);
    QObject *loginField = dialog.findItem(QStringLiteral("loginTextField"));
    QObject *passwordField = dialog.findItem(QStringLiteral("passwordTextField"));
    QQuickView *view = viewOf(dialog);
    QVERIFY(exposeWindowOf(loginField));

    QVERIFY(clickItem(loginField));
    typeText(view, "alice");
    QCOMPARE(dialog.login(), QStringLiteral("alice"));
    QCOMPARE(changed.count(), 0);

    QVERIFY(clickItem(passwordField));
    typeText(view, "pw");
    QCOMPARE(dialog.password(), QStringLiteral("pw"));
    QCOMPARE(changed.count(), 2);

    // The keys are tst_keyboard's business.
    QCOMPARE(ok.count(), 0);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(165 + 50, 338 + 20));
    QCOMPARE(ok.count(), 1);

    // Closing the window sends nothing.
    view->close();
    QCOMPARE(ok.count(), 1);
    QVERIFY(!view->isVisible());
}

QTEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
