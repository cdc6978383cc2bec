// What assistive technology reads from each dialog, walked through Qt's accessibility interfaces
// in every language and brand: every control named, with its role, the gauges with their values,
// and never the password field's text.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTranslator>
#include <QtTest>

#include "atspibus.h"
#include "config/ostrelconfig.h"
#include "ui/brand.h"
#include "ui/logindialog.h"
#include "ui/settingsdialog.h"
#include "ui/statisticdialog.h"

namespace {

// A copy of what one accessible object said at the moment of the walk, so later changes to the
// dialog do not alter nodes already collected.
struct Node
{
    QAccessible::Role role;
    QString name;
    QString description;
    QString value;    // the Value text
    QString text;     // the text interface's whole text
    QVariant current; // the value interface's current value
    QAccessible::State state;
    // One line for failure messages: the role in hexadecimal, the name, then the value text and
    // the current value if there are any. A progress bar (role 0x30) named "Day quota" at 12.5
    // with no value text reads "30 Day quota [12.5]".
    QString line() const
    {
        QString out = QString::number(role, 16) + QLatin1Char(' ') + name;
        if (!value.isEmpty())
            out += QStringLiteral(" = ") + value;
        if (current.isValid())
            out += QStringLiteral(" [") + current.toString() + QLatin1Char(']');
        return out;
    }
};

// Lists the node itself and then each child's subtree, depth first, so parents come before their
// children. A null node adds nothing, which lets the recursion pass on whatever child() returns.
QList<Node> walk(QAccessibleInterface *node, int depth = 0)
{
    QList<Node> nodes;
    // The root is at depth 0, so nodes down to depth 30 are taken and the depth limit ends the
    // recursion below that.
    if (!node || depth > 30)
        return nodes;
    Node entry{node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description),
               node->text(QAccessible::Value), QString(), QVariant(), node->state()};
    // Both interfaces are optional. A node without them keeps an empty text and an invalid current
    // value, and line() leaves the latter out.
    if (QAccessibleTextInterface *text = node->textInterface())
        entry.text = text->text(0, text->characterCount());
    if (QAccessibleValueInterface *value = node->valueInterface())
        entry.current = value->currentValue();
    nodes.append(entry); // hidden ones too: a hidden dialog must keep its secret as well
    for (int i = 0; i < node->childCount(); ++i)
        nodes += walk(node->child(i), depth + 1);
    return nodes;
}

// The named item only leads to its window: the walk starts at the window and so covers the whole
// dialog. The list is empty when the item is not found or is not a Quick item.
QList<Node> nodesOf(Dialog &dialog, const QString &anyItem)
{
    auto *item = qobject_cast<QQuickItem *>(dialog.findItem(anyItem));
    if (!item)
        return {};
    return walk(QAccessible::queryAccessibleInterface(item->window()));
}

// The roles for which everyControlNamed() demands a name. Nodes of other roles, such as containers
// and static text, may stay unnamed.
const QList<QAccessible::Role> interactive = {QAccessible::EditableText, QAccessible::CheckBox, QAccessible::Button,
                                              QAccessible::ProgressBar, QAccessible::Slider};

QString dump(const QList<Node> &nodes)
{
    QStringList lines;
    for (const Node &node : nodes)
        lines << node.line();
    return lines.join(QLatin1Char('\n'));
}

// Returns the first node in walk order whose role and name both match exactly, or null. The
// pointer goes into the caller's list, so that list must outlive it and stay unchanged.
const Node *find(const QList<Node> &nodes, QAccessible::Role role, const QString &name)
{
    for (const Node &node : nodes) {
        if (node.role == role && node.name == name)
            return &node;
    }
    return nullptr;
}

// Gives the name expected in the current language. Line breaks in a translation become spaces,
// because the accessible names are compared as one line. Without a translation Qt returns the
// source text itself.
QString translated(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private:
    AtSpiBus atSpiBus;
    // One translator serves all the runs: init() loads the current language into it and cleanup()
    // uninstalls it again. As a member it outlives each test that has it installed.
    QTranslator translator;
    QString selector;

    // A failing check here returns from this helper only. The test is marked as failed, but its
    // caller goes on with the next statement.
    void everyControlNamed(const QList<Node> &nodes)
    {
        for (const Node &node : nodes) {
            if (interactive.contains(node.role))
                QVERIFY2(!node.name.trimmed().isEmpty(), qPrintable(dump(nodes)));
        }
    }

    // Neither the name, the value, the description nor the text interface tells the secret.
    void secretUnreadable(const QList<Node> &nodes, const QString &secret)
    {
        // Without this an empty walk, for instance after a renamed item, would pass the loop below
        // with nothing checked.
        QVERIFY(!nodes.isEmpty());
        for (const Node &node : nodes) {
            // The current value is included as a string, so a secret given out through the value
            // interface is caught too.
            for (const QString &said : {node.name, node.description, node.value, node.text, node.current.toString()})
                QVERIFY2(!said.contains(secret), qPrintable(node.line()));
        }
    }

private Q_SLOTS:
    // Rows of initTestCase_data() are global: QtTest runs every test function once for each of the
    // four locales, with init() and cleanup() around each run.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char *locale : {"en_EN", "ru_RU", "melvo_MELVO", "Ulmar"})
            QTest::newRow(locale) << QString::fromLatin1(locale);
    }

    void initTestCase()
    {
        QVERIFY(atSpiBus.start());
        // Activation need not be complete when start() returns, so this polls until Qt reports it
        // or the time runs out.
        QTRY_VERIFY(QAccessible::isActive());
    }

    void init()
    {
        QFETCH_GLOBAL(QString, locale);
        // The one choice supplies both the translation file to load here and the brand selector
        // that loginDialog() passes to fill().
        const LocaleChoice choice = localeChoiceFor(locale);
        selector = choice.selector;
        QVERIFY(translator.load(choice.translationFile));
        QCoreApplication::installTranslator(&translator);
    }

    void cleanup()
    {
        QCoreApplication::removeTranslator(&translator);
    }

    void loginDialog()
    {
        LoginDialog dialog(QStringLiteral("qrc:/loginDialog.qml"));
        const QString digest = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
        dialog.fill(QStringLiteral("alice"), digest, true, selector);
        dialog.show();
        const QList<Node> nodes = nodesOf(dialog, QStringLiteral("loginTextField"));
        everyControlNamed(nodes);
        const QString all = dump(nodes);
        QVERIFY2(find(nodes, QAccessible::EditableText, translated("loginDialog", "login")), qPrintable(all));
        const Node *password = find(nodes, QAccessible::EditableText, translated("loginDialog", "password"));
        QVERIFY2(password, qPrintable(all));
        QVERIFY2(find(nodes, QAccessible::CheckBox, translated("loginDialog", "Remember me")), qPrintable(all));
        QVERIFY2(find(nodes, QAccessible::Button, QStringLiteral("OK")), qPrintable(all));
        // The state flag that tells assistive technology this is a password field.
        QVERIFY(password->state.passwordEdit);
        // The first check is on the prefilled value, before any key is typed; the later ones look
        // for the typed text.
        secretUnreadable(nodesOf(dialog, QStringLiteral("loginTextField")), digest);

        // Typed by the user, and after the dialog is hidden.
        auto *field = qobject_cast<QQuickItem *>(dialog.findItem(QStringLiteral("passwordTextField")));
        // The keys are sent to the window, which hands them to its focused item, so the password
        // field must have the focus first.
        field->forceActiveFocus();
        for (const char key : QByteArray("hunter2"))
            QTest::keyClick(field->window(), key);
        // Proves that the keys arrived, since otherwise the search for the typed text would find
        // nothing for the wrong reason. Only the end is compared, which holds whether typing adds
        // to the prefilled text or replaces it.
        QVERIFY(dialog.password().endsWith(QLatin1String("hunter2")));
        secretUnreadable(nodesOf(dialog, QStringLiteral("loginTextField")), QStringLiteral("hunter2"));
        dialog.hide();
        secretUnreadable(nodesOf(dialog, QStringLiteral("loginTextField")), QStringLiteral("hunter2"));
    }

    void settingsDialog()
    {
        SettingsDialog dialog(QStringLiteral("qrc:/settingsDialog.qml"));
        dialog.load(OstrelConfig());
        dialog.show();
        const QList<Node> nodes = nodesOf(dialog, QStringLiteral("connectField"));
        everyControlNamed(nodes);
        const QString all = dump(nodes);
        for (const char *field : {"Connect to", "Max reconnects"})
            QVERIFY2(find(nodes, QAccessible::EditableText, translated("settingsDialog", field)), qPrintable(all));
        for (const char *label : {"Close on block", "Save logs", "Auth by IP", "Auth by domain", "Auth by login"})
            QVERIFY2(find(nodes, QAccessible::CheckBox, translated("settingsDialog", label)), qPrintable(all));
        QVERIFY2(find(nodes, QAccessible::Button, translated("settingsDialog", "Apply")), qPrintable(all));
    }

    // Six distinct figures: each label names its period and direction with its own figure.
    void statisticsDialog()
    {
        StatisticDialog dialog(QStringLiteral("qrc:/statisticDialog.qml"));
        // The arguments are download, upload and percentage. The labels below show the bytes
        // divided by 1024 with two decimals: 1100 gives 1.07 KB and 2200 gives 2.15 KB.
        dialog.setDayStatistic(1100, 2200, 12.5);
        dialog.setWeekStatistic(3300, 4400, 45.5);
        dialog.setMonthStatistic(5500, 6600, 95);
        dialog.show();
        const QList<Node> nodes = nodesOf(dialog, QStringLiteral("connectLabel"));
        everyControlNamed(nodes);
        const QString all = dump(nodes);
        const struct {
            const char *caption;
            double percent;
        } gauges[] = {{"Day quota", 12.5}, {"Week quota", 45.5}, {"Month quota", 95}};
        for (const auto &gauge : gauges) {
            const Node *bar = find(nodes, QAccessible::ProgressBar, translated("statisticDialog", gauge.caption));
            QVERIFY2(bar, qPrintable(all));
            // Compares the number from the value interface, not a formatted text, so the result
            // does not depend on the language.
            QCOMPARE(bar->current.toDouble(), gauge.percent);
        }
        const struct {
            const char *label;
            const char *figure;
        } labels[] = {{"Day download: %1", "1.07 KB"},  {"Day upload: %1", "2.15 KB"},
                      {"Week download: %1", "3.22 KB"}, {"Week upload: %1", "4.30 KB"},
                      {"Month download: %1", "5.37 KB"}, {"Month upload: %1", "6.45 KB"}};
        for (const auto &label : labels) {
            // The pattern is translated with its "%1" still in place, because that is the key of
            // the translation; the figure goes in afterwards.
            const QString name = QCoreApplication::translate("statisticDialog", label.label).arg(QLatin1String(label.figure));
            QVERIFY2(find(nodes, QAccessible::StaticText, name), qPrintable(name + QLatin1Char('\n') + all));
        }
        QVERIFY2(find(nodes, QAccessible::Button, QStringLiteral("OK")), qPrintable(all));
    }
};

// Written out in full because QTEST_MAIN leaves no place to set the environment variable before
// the application object is created.
int main(int argc, char *argv[])
{
    // As with a screen reader running: Qt Quick's controls then describe themselves.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // A widgets application: QtTest's key events expect one wherever Qt Widgets is linked.
    QApplication app(argc, argv);
    TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_accessibility.moc"
