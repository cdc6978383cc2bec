#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>

#include "config/logger.h"
#include "config/ostrelconfig.h"

// A real Logger at level "DEBUG" writing into the test's private client folder, with the
// lines read back from its file. One per test process: log files are named by the second.
class TestLog
{
public:
    struct Entry
    {
        QtMsgType kind;
        QString text;
    };

    TestLog();
    Logger *logger() { return log.get(); }

    // Entries written so far, or only those after a mark taken earlier.
    QList<Entry> entries() const;
    int mark() const { return entries().size(); }
    QList<Entry> since(int mark) const;
    // The texts of the entries of one kind after a mark.
    QStringList texts(QtMsgType kind, int mark = 0) const;

private:
    OstrelConfig config;
    std::unique_ptr<Logger> log;
};
