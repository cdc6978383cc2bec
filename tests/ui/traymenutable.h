/*
 * Gives the tests of different trays one table of expected menus to run against. A test's data
 * function calls addMenuStateRows(), and its body calls fetchMenuStateRow() to get the settings
 * and the ordered steps of the current row. The steps are a sequence, not independent cases: the
 * menu expected after a state can depend on the states before it. describeMenu() turns a real menu
 * into the notation the rows are written in, so the two have to change together.
 */
#pragma once

#include <QList>
#include <QStringList>
#include <QtTest>

#include "common/connectionstate.h"
#include "common/version.h"
#include "config/ostrelconfig.h"

// The tray menu through the states, shared by the tests of every kind of tray.

struct MenuEntryText
{
    QString label;
    bool enabled = true;
    bool separator = false;
};

// A menu written as its item texts joined by '|': "-" is the separator, "V" the version item.
inline QString describeMenu(const QList<MenuEntryText> &entries)
{
    QStringList items;
    for (const MenuEntryText &entry : entries) {
        // The separator flag is looked at first, so a separator's label is ignored. The version
        // item becomes "V" only while it is disabled; an enabled entry with the same text keeps
        // its label and will not match the table.
        if (entry.separator)
            items << QStringLiteral("-");
        else if (entry.label == QLatin1String(APP_VERSION) && !entry.enabled)
            items << QStringLiteral("V");
        else
            items << entry.label;
    }
    return items.join(QLatin1Char('|'));
}

// Rows of noExit, noLogout, a list of states and the menu after each state.
inline void addMenuStateRows()
{
    QTest::addColumn<bool>("noExit");
    QTest::addColumn<bool>("noLogout");
    // States are plain ints so that a row can also hold numbers outside the enumeration, such as 7
    // and -1 in the last row.
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QStringList>("menus"); // the menu after each state

    const QString connect = QStringLiteral("Connect|Status|Settings|V|-|Quit");
    const QString login = QStringLiteral("Login|Status|Settings|V|-|Quit");
    const QString disconnect = QStringLiteral("Disconnect|Status|Settings|V|-|Quit");
    const QString noFirst = QStringLiteral("Status|Settings|V|-|Quit");

    QTest::newRow("six items in every state, only the first text changes")
        << false << false << QList<int>{Disconnected, Connected, LoggedByIp, LoggedByDomain, LoggedByLogin, Disconnected}
        << QStringList{connect, login, disconnect, disconnect, disconnect, connect};
    QTest::newRow("noLogout: first item gone while logged, back as Connect")
        << false << true << QList<int>{Disconnected, Connected, LoggedByIp, Disconnected}
        << QStringList{connect, login, noFirst, connect};
    QTest::newRow("noLogout: back as Login when the session falls to connected")
        << false << true << QList<int>{LoggedByLogin, Connected} << QStringList{noFirst, login};
    QTest::newRow("noLogout: a repeated logged state removes nothing further")
        << false << true << QList<int>{LoggedByIp, LoggedByIp, LoggedByDomain, Disconnected}
        << QStringList{noFirst, noFirst, noFirst, connect};
    QTest::newRow("noLogout: a repeated disconnected state inserts once")
        << false << true << QList<int>{LoggedByIp, Disconnected, Disconnected, Connected}
        << QStringList{noFirst, connect, connect, login};
    QTest::newRow("noExit: no Quit")
        << true << false << QList<int>{Disconnected, LoggedByIp, Connected}
        << QStringList{QStringLiteral("Connect|Status|Settings|V|-"), QStringLiteral("Disconnect|Status|Settings|V|-"),
                       QStringLiteral("Login|Status|Settings|V|-")};
    QTest::newRow("noExit and noLogout: Quit stays absent through rebuilds")
        << true << true << QList<int>{Disconnected, LoggedByIp, Disconnected, LoggedByLogin, Connected}
        << QStringList{QStringLiteral("Connect|Status|Settings|V|-"), QStringLiteral("Status|Settings|V|-"),
                       QStringLiteral("Connect|Status|Settings|V|-"), QStringLiteral("Status|Settings|V|-"),
                       QStringLiteral("Login|Status|Settings|V|-")};
    // After Connected the menu is the login one, and 7 leaves it so; after LoggedByIp the first
    // item is gone, and -1 does not bring it back.
    QTest::newRow("a state outside the range changes nothing")
        << false << true << QList<int>{Connected, 7, LoggedByIp, -1} << QStringList{login, login, noFirst, noFirst};
}

// The current row of addMenuStateRows(): the tray's settings, and each state with the menu after it.
struct MenuStateRow
{
    OstrelConfig config;
    QList<QPair<ConnectionState, QString>> steps;
};

// Can be called only while a data row is running, and the names and types fetched must match the
// columns added above.
inline MenuStateRow fetchMenuStateRow()
{
    QFETCH(bool, noExit);
    QFETCH(bool, noLogout);
    QFETCH(QList<int>, states);
    QFETCH(QStringList, menus);

    MenuStateRow row;
    row.config.noExit = noExit;
    row.config.noLogout = noLogout;
    // Pairs the two lists by index, so a row needs at least as many menus as states.
    for (int i = 0; i < states.size(); ++i)
        row.steps.append({static_cast<ConnectionState>(states.at(i)), menus.at(i)});
    return row;
}
