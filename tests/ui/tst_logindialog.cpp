/*
 * Drives LoginDialog over its real QML scene and checks that values set from code or typed by hand
 * come back through both its getters and the scene's items. A function ending in _data supplies
 * the rows for the test of the same name, and a test builds its own dialog, so nothing carries
 * over between rows. The dialog works before its scene exists: show() or findItem() builds it, and
 * several tests depend on which side of that moment they are. The contrast tests measure pixels of
 * a grabbed window, while the last test leaves the dialog out and asks the X server for a pixel,
 * so it needs an X11 display.
 */
#include <QColor>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>

#include <memory>

#include "quickclick.h"
#include "ui/logindialog.h"
#include "ui/windowbackground.h"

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
    void rememberSwitchReadableOnEveryBrand_data();
    void rememberSwitchReadableOnEveryBrand();
    void placeholderReadableOnEveryBrand_data();
    void placeholderReadableOnEveryBrand();
    void windowShowsItsBackdropBeforeItsFirstFrame();
};

static const QString scene = QStringLiteral("qrc:/loginDialog.qml");

// Sends one key click per character to the window, which passes it to whichever item has the
// focus, so the wanted field must be clicked first.
static void typeText(QWindow *window, const char *text)
{
    for (; *text; ++text)
        QTest::keyClick(window, *text);
}

// Reaches the view through an item of the scene, because the window is found from the login field.
// The lookup also builds the scene if it was not built yet. Gives null when either cast fails.
static QQuickView *viewOf(LoginDialog &dialog)
{
    auto *item = qobject_cast<QQuickItem *>(dialog.findItem(QStringLiteral("loginTextField")));
    return item ? qobject_cast<QQuickView *>(item->window()) : nullptr;
}

void TestLoginDialog::freshSceneRemembers()
{
    LoginDialog dialog(scene);
    QVERIFY(dialog.isRememberChecked());
    // A null QString equals an empty one, so these comparisons accept either.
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
    // The selector must match exactly: "Melvo" falls back to the same brand as "en_EN", while
    // "melvo_MELVO" in the next row picks the other one.
    QTest::newRow("unknown selector") << "Melvo" << ostrelLogo << "#2373a8" << "#2272ad" << "#8edbef" << "#2373a8";
    QTest::newRow("melvo") << "melvo_MELVO" << "qrc:/files/resources/melvo_logo.png" << "#494d4e" << "#494d4e"
                           << "#97b27b" << "#cccccc";
    // Differs from the melvo row in its logo alone; all four colours are the same.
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
    // Remember is passed as false because a fresh dialog starts with it on, so a fill() that
    // ignored the argument would fail below.
    dialog.fill(QStringLiteral("alice"), QStringLiteral("5f4dcc3b"), false, locale);

    // Read before the window exists, and again right after show(), as the controller does.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(dialog.login(), QStringLiteral("alice"));
        QCOMPARE(dialog.password(), QStringLiteral("5f4dcc3b"));
        QVERIFY(!dialog.isRememberChecked());
        // In pass 0 the scene must still be missing, which proves that fill() and the getters work
        // without it. The show() that ends pass 0 builds the scene, so pass 1 checks that the same
        // values survived the move into it.
        QCOMPARE(dialog.isBuilt(), pass == 1);
        dialog.show();
    }
    // From here the scene's own items are read, since the getters alone would not show that the
    // values reached the screen.
    QCOMPARE(dialog.findItem(QStringLiteral("passwordTextField"))->property("text").toString(), QStringLiteral("5f4dcc3b"));
    QVERIFY(!dialog.findItem(QStringLiteral("rememberSwitch"))->property("checked").toBool());
    QCOMPARE(dialog.findItem(QStringLiteral("logoImage"))->property("source").toUrl(), QUrl(logo));
    // None of the brands in the rows gives the mascot a picture.
    QCOMPARE(dialog.findItem(QStringLiteral("mascotImage"))->property("source").toUrl(), QUrl());

    // The brand colours are properties of the root object. Comparing them as QColor rather than as
    // text makes the spelling of a colour irrelevant.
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
    // Attached after the optional show(), so a signal sent while the scene is being built would
    // not upset the counts below.
    QSignalSpy changed(&dialog, &LoginDialog::onPasswordChanged);

    // The password is already empty, so setting it to empty is no change and must stay silent.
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

    // Login changes here but the password does not, so fill() follows the same rule as
    // setPassword(). Clearing it two lines on is a change, and so is setting it again: "secret",
    // "d41d8cd9", empty, "d41d8cd9" make the four signals.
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
    // Clicks and keys go to a real window, so it has to be on the screen before the first of them.
    QVERIFY(exposeWindowOf(loginField));

    QVERIFY(clickItem(loginField));
    typeText(view, "alice");
    QCOMPARE(dialog.login(), QStringLiteral("alice"));
    QCOMPARE(changed.count(), 0);

    QVERIFY(clickItem(passwordField));
    typeText(view, "pw");
    QCOMPARE(dialog.password(), QStringLiteral("pw"));
    // One signal for each key: the password was "p" and then "pw".
    QCOMPARE(changed.count(), 2);

    // The keys are tst_keyboard's business.
    QCOMPARE(ok.count(), 0);
    // A fixed point in the window, (215, 358), so a change to the scene's layout that moves the
    // button must be followed here.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(165 + 50, 338 + 20));
    QCOMPARE(ok.count(), 1);

    // Closing the window sends nothing.
    view->close();
    QCOMPARE(ok.count(), 1);
    QVERIFY(!view->isVisible());
}


// Relative luminance and contrast ratio as accessibility guidelines define them.
static double luminance(QRgb colour)
{
    // Turns a channel of 0 to 255 into linear light. Values up to 10 take the straight branch (10
    // / 255 = 0.0392) and from 11 on the power curve applies; 48, for example, gives about 0.03.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored.
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

// Puts the lighter colour on top, so the order of the arguments does not matter. The result runs
// from 1 for equal luminance to 21 for black on white: 1.05 / 0.05.
static double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void TestLoginDialog::rememberSwitchReadableOnEveryBrand_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("ostrel") << "en_EN";
    QTest::newRow("melvo") << "melvo_MELVO";
    QTest::newRow("ulmar") << "Ulmar";
}

// On and off each stand out from the gradient behind (3:1, as for any control), and differ
// from each other by more than the dot's place.
void TestLoginDialog::rememberSwitchReadableOnEveryBrand()
{
    QFETCH(QString, locale);

    LoginDialog dialog(scene);
    dialog.fill(QStringLiteral("alice"), QString(), true, locale);
    auto *remember = qobject_cast<QQuickItem *>(dialog.findItem(QStringLiteral("rememberSwitch")));
    QVERIFY(exposeWindowOf(remember));
    // Rounded outwards, so that pixels the switch covers only in part are included. The result
    // serves as pixel indices into the grabbed image, which holds only while image and window have
    // the same size; the comparison after the two shots checks that.
    const QRect area = remember->mapRectToScene(QRectF(0, 0, remember->width(), remember->height())).toAlignedRect();
    const auto shoot = [&](bool checked) {
        remember->setProperty("checked", checked);
        QTest::qWait(400); // the handle's slide
        return remember->window()->grabWindow();
    };
    const QImage on = shoot(true);
    const QImage off = shoot(false);
    QCOMPARE(on.size(), remember->window()->size());

    int changed = 0;
    for (const QImage *image : {&on, &off}) {
        // Taken three pixels beyond the right edge at mid height, where the gradient shows. Each
        // image has its own sample.
        const QRgb background = image->pixel(area.right() + 3, area.center().y());
        // Starts at 1, the lowest possible ratio. One pixel that stands out enough satisfies the
        // check.
        double strongest = 1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                strongest = std::max(strongest, contrast(image->pixel(x, y), background));
        }
        QVERIFY2(strongest >= 3, qPrintable(QStringLiteral("%1: contrast %2").arg(image == &on ? "on" : "off").arg(strongest)));
    }
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            changed += std::abs(luminance(on.pixel(x, y)) - luminance(off.pixel(x, y))) > 0.2;
    }
    // At least a tenth of the pixels must change luminance by more than 0.2; an area of 40 by 20
    // would need 80 of its 800. Multiplying avoids the rounding of an integer division.
    QVERIFY2(changed * 10 >= area.width() * area.height(), qPrintable(QString::number(changed)));
}

void TestLoginDialog::placeholderReadableOnEveryBrand_data()
{
    // Columns and rows go to the test that is being prepared, so calling the other data function
    // gives this test the same three brands.
    rememberSwitchReadableOnEveryBrand_data();
}

// The placeholder "login" reads at 4.5:1 at least against the field behind it.
void TestLoginDialog::placeholderReadableOnEveryBrand()
{
    QFETCH(QString, locale);

    LoginDialog dialog(scene);
    // The login stays empty, since a placeholder is drawn only in an empty field.
    dialog.fill(QString(), QString(), true, locale);
    auto *field = qobject_cast<QQuickItem *>(dialog.findItem(QStringLiteral("loginTextField")));
    QVERIFY(exposeWindowOf(field));
    // Away from the field, so that neither caret nor focus ring is drawn in it.
    qobject_cast<QQuickItem *>(dialog.findItem(QStringLiteral("rememberSwitch")))->forceActiveFocus();
    // Leaves time for the focus change to be drawn before the window is grabbed.
    QTest::qWait(300);
    const QImage image = field->window()->grabWindow();
    const QRect area = field->mapRectToScene(QRectF(0, 0, field->width(), field->height())).toAlignedRect();
    // Sampled inside the field near its right end, away from the text. The scan below covers the
    // left half only and keeps off the edges, so that the field's outline is not taken for text.
    const QRgb background = image.pixel(area.right() - 10, area.center().y());
    double strongest = 1;
    for (int y = area.top() + 5; y <= area.bottom() - 5; ++y) {
        for (int x = area.left() + 2; x < area.center().x(); ++x)
            strongest = std::max(strongest, contrast(image.pixel(x, y), background));
    }
    QVERIFY2(strongest >= 4.5, qPrintable(QStringLiteral("contrast %1").arg(strongest)));
}

// What the display shows of a window that has never drawn a frame: the dialogs' first moment.
void TestLoginDialog::windowShowsItsBackdropBeforeItsFirstFrame()
{
    QWindow window; // a window that never draws
    window.resize(40, 40);
    // Set before show(), so that the window has its backdrop from the moment it appears.
    setNativeBackground(window, QColor(0x30, 0x30, 0x30));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A separate connection to the display named by the environment, closed by the deleter.
    // xcb_connect() returns an object even on failure, so the error call is what tells whether it
    // worked.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    QVERIFY(!xcb_connection_has_error(x.get()));
    // Asks for the single pixel at (20, 20), the middle of the window, with all planes. The reply
    // is allocated with malloc, hence free as its deleter, and is null if the request failed.
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> image(
        xcb_get_image_reply(x.get(), xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window.winId()), 20, 20, 1, 1, ~0u),
                            nullptr),
        &free);
    QVERIFY(image && xcb_get_image_data_length(image.get()) >= 3);
    const uint8_t *pixel = xcb_get_image_data(image.get());
    // The bytes are read in the order blue, green, red.
    QCOMPARE(QColor(pixel[2], pixel[1], pixel[0]), QColor(0x30, 0x30, 0x30));
}

QTEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
