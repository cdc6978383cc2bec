// The dialogs driven by keyboard alone: where focus starts, the Tab order, the focus ring,
// Return, Space and Escape.
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "config/ostrelconfig.h"
#include "ui/logindialog.h"
#include "ui/settingsdialog.h"
#include "ui/statisticdialog.h"

namespace {

// The settings dialog gets the default configuration straight away; the others come back unfilled.
// Any name other than the first two gives the statistics dialog.
std::unique_ptr<Dialog> makeDialog(const QString &scene)
{
    const QString url = QStringLiteral("qrc:/") + scene;
    if (scene == QLatin1String("loginDialog.qml"))
        return std::make_unique<LoginDialog>(url);
    if (scene == QLatin1String("settingsDialog.qml")) {
        auto settings = std::make_unique<SettingsDialog>(url);
        settings->load(OstrelConfig());
        return settings;
    }
    return std::make_unique<StatisticDialog>(url);
}

// Shows the dialog and waits until its window is exposed, so that keys can be sent to it. Returns
// null when the item is missing or the window does not appear in time; callers verify the result
// first.
QQuickWindow *openWindow(Dialog &dialog, const QString &anyItem)
{
    auto *item = qobject_cast<QQuickItem *>(dialog.findItem(anyItem));
    if (!item)
        return nullptr;
    dialog.show();
    return QTest::qWaitForWindowExposed(item->window()) ? item->window() : nullptr;
}

// Climbs from the focused item to the nearest one with an object name. The string is empty when
// nothing has the focus or no item on the way up is named.
QString focusedName(QQuickWindow *window)
{
    // The focused control, or the control whose inner editor has the focus.
    for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            return item->objectName();
    }
    return QString();
}

// Sends one key click per character to whatever has the focus in the window. Each char is sent on
// its own, so the text should be plain ASCII.
void typeText(QWindow *window, const char *text)
{
    for (; *text; ++text)
        QTest::keyClick(window, *text);
}

// The ring is a child of the control it surrounds.
bool ringShown(QQuickItem *control)
{
    const auto children = control->childItems();
    for (const QQuickItem *child : children) {
        // The first child named "focusRing" decides. It must be visible, not fully transparent and
        // wider than the control, since a ring no wider would not surround it.
        if (child->objectName() == QLatin1String("focusRing"))
            return child->isVisible() && child->opacity() > 0 && child->width() > control->width();
    }
    return false;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tabWalksTheLayoutWithARingOnEachStop_data()
    {
        QTest::addColumn<QString>("scene");
        // Lists every Tab stop in order, because the test expects focus to wrap from the last name
        // straight to the first.
        QTest::addColumn<QStringList>("order"); // the first one has the focus when the window opens

        QTest::newRow("login") << "loginDialog.qml"
                               << QStringList{"loginTextField", "passwordTextField", "rememberSwitch", "okButton"};
        QTest::newRow("settings") << "settingsDialog.qml"
                                  << QStringList{"connectField", "blockSwitch", "logsSwitch", "authByIpSwitch",
                                                 "authByDomainSwitch", "authByLoginSwitch", "reconnectsField",
                                                 "applyButton"};
        QTest::newRow("statistics") << "statisticDialog.qml" << QStringList{"okButton"};
    }

    void tabWalksTheLayoutWithARingOnEachStop()
    {
        QFETCH(QString, scene);
        QFETCH(QStringList, order);

        const auto dialog = makeDialog(scene);
        QQuickWindow *window = openWindow(*dialog, order.first());
        QVERIFY(window);
        // Runs one step more than there are stops, to check the wrap. With the four login stops,
        // step 4 expects index 4 % 4 = 0, loginTextField again; the last Tab then moves on to
        // passwordTextField. The single stop of the statistics dialog is simply checked twice.
        for (int step = 0; step <= order.size(); ++step) {
            const QString expected = order.at(step % order.size());
            // Focus can arrive a little after the window is exposed, so this waits for it instead
            // of comparing once.
            QTRY_COMPARE(focusedName(window), expected);
            auto *control = qobject_cast<QQuickItem *>(dialog->findItem(expected));
            QVERIFY2(ringShown(control), qPrintable(expected));
            // Only the focused control may have a ring: one left behind on an earlier stop fails
            // here.
            for (const QString &other : order) {
                if (other != expected)
                    QVERIFY2(!ringShown(qobject_cast<QQuickItem *>(dialog->findItem(other))), qPrintable(other));
            }
            QTest::keyClick(window, Qt::Key_Tab);
        }
        // Having gone round once and one step more, Shift+Tab goes back to the first stop.
        QTest::keyClick(window, Qt::Key_Backtab);
        QTRY_COMPARE(focusedName(window), order.first());
    }

    // With a login kept from before, typing starts in the password field, each time the dialog opens.
    void loginDialogOpensOnTheFirstEmptyField()
    {
        LoginDialog dialog(QStringLiteral("qrc:/loginDialog.qml"));
        // The login is filled and the password is empty, so the password field is the first empty
        // one.
        dialog.fill(QStringLiteral("alice"), QString(), true, QString());
        QQuickWindow *window = openWindow(dialog, QStringLiteral("loginTextField"));
        QVERIFY(window);
        QTRY_COMPARE(focusedName(window), QStringLiteral("passwordTextField"));

        // Moves the focus off the starting field, so that the second opening has to choose its
        // field anew and cannot pass by keeping the old focus.
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_COMPARE(focusedName(window), QStringLiteral("rememberSwitch"));
        dialog.hide();
        // Emptied while the dialog is hidden, so the login field is now the first empty one at the
        // next showing.
        dialog.setLogin(QString());
        dialog.show();
        QTRY_COMPARE(focusedName(window), QStringLiteral("loginTextField"));
    }

    void loginByKeyboard()
    {
        LoginDialog dialog(QStringLiteral("qrc:/loginDialog.qml"));
        QSignalSpy ok(&dialog, &LoginDialog::onOkButtonSignal);
        QQuickWindow *window = openWindow(dialog, QStringLiteral("loginTextField"));
        QVERIFY(window);
        QTRY_COMPARE(focusedName(window), QStringLiteral("loginTextField"));

        typeText(window, "alice");
        QTest::keyClick(window, Qt::Key_Tab);
        typeText(window, "pw");
        QCOMPARE(dialog.login(), QStringLiteral("alice"));
        QCOMPARE(dialog.password(), QStringLiteral("pw"));
        // Typing and Tab alone must not submit; each count below rises only with a deliberate key.
        QCOMPARE(ok.count(), 0);

        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(ok.count(), 1);
        // Back to the login field, to show that Enter submits from there as well as from the
        // password field, and that the keypad's key works like Return.
        QTest::keyClick(window, Qt::Key_Backtab);
        QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(ok.count(), 2);

        // Space toggles the switch and logs nobody in.
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Tab);
        // Two Tabs from the login field: over the password field to the switch.
        QCOMPARE(focusedName(window), QStringLiteral("rememberSwitch"));
        QTest::keyClick(window, Qt::Key_Space);
        // The first Space turns the switch off, so it was on in a dialog that had never been
        // filled.
        QVERIFY(!dialog.isRememberChecked());
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(dialog.isRememberChecked());
        QCOMPARE(ok.count(), 2);

        // On OK, Space and Return both press it.
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focusedName(window), QStringLiteral("okButton"));
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(ok.count(), 3);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(ok.count(), 4);
        // Four submissions later the dialog is still open: pressing OK only emits the signal and
        // does not hide the window.
        QVERIFY(window->isVisible());
    }

    void settingsApplyOnReturnAndSwitchesOnSpace()
    {
        SettingsDialog dialog(QStringLiteral("qrc:/settingsDialog.qml"));
        OstrelConfig config;
        // With these two set, login is the only method on when the dialog opens, so turning it off
        // would leave none.
        config.noAuto = true;
        config.noDomain = true;
        dialog.load(config);
        QList<OstrelSettings> applied;
        // Keeps the settings from every emission, so the test can check both how often they were
        // applied and what was in them.
        connect(&dialog, &SettingsDialog::applySettings, this, [&](const OstrelSettings &s) { applied.append(s); });
        QQuickWindow *window = openWindow(dialog, QStringLiteral("connectField"));
        QVERIFY(window);
        QTRY_COMPARE(focusedName(window), QStringLiteral("connectField"));

        // Space on the last method that is on: the switch turns off and the IP switch comes on, as a click does.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        // Five Tabs from connectField pass blockSwitch, logsSwitch, authByIpSwitch and
        // authByDomainSwitch to get here.
        QCOMPARE(focusedName(window), QStringLiteral("authByLoginSwitch"));
        QTest::keyClick(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_Return);
        // Return pressed on a switch applies the settings and hides the dialog; Space changed the
        // switch but sent nothing.
        QCOMPARE(applied.size(), 1);
        QVERIFY(applied.first().authByIp);
        QVERIFY(!applied.first().authByLogin);
        QVERIFY(!window->isVisible());

        // Keypad Enter in a field applies too.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The dialog was hidden with the focus on a switch, yet it opens again on its first field.
        QTRY_COMPARE(focusedName(window), QStringLiteral("connectField"));
        QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(applied.size(), 2);
    }

    void escapeHidesAsTheCloseButtonDoes_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("focusOn");
        QTest::newRow("login, in a field") << "loginDialog.qml" << "passwordTextField";
        QTest::newRow("login, on the switch") << "loginDialog.qml" << "rememberSwitch";
        QTest::newRow("settings, in a field") << "settingsDialog.qml" << "reconnectsField";
        QTest::newRow("settings, on a switch") << "settingsDialog.qml" << "logsSwitch";
        QTest::newRow("statistics") << "statisticDialog.qml" << "okButton";
    }

    void escapeHidesAsTheCloseButtonDoes()
    {
        QFETCH(QString, scene);
        QFETCH(QString, focusOn);

        const auto dialog = makeDialog(scene);
        // Counts whichever signal the dialog under test can send. The statistics dialog matches
        // neither cast, so nothing is connected and the count stays 0.
        int sent = 0;
        if (auto *settings = qobject_cast<SettingsDialog *>(dialog.get()))
            connect(settings, &SettingsDialog::applySettings, this, [&sent] { ++sent; });
        if (auto *login = qobject_cast<LoginDialog *>(dialog.get()))
            connect(login, &LoginDialog::onOkButtonSignal, this, [&sent] { ++sent; });
        QQuickWindow *window = openWindow(*dialog, focusOn);
        QVERIFY(window);
        // The row decides where Escape is pressed, since a text field and a switch may treat the
        // key differently. The item is known to exist because openWindow() has just found it by
        // the same name.
        qobject_cast<QQuickItem *>(dialog->findItem(focusOn))->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
        // Hidden, not applied nor submitted; the next showing brings the same scene back.
        QCOMPARE(sent, 0);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
