/*
 * Matches the arguments against one table that drives both the parsing and the help text, so a new
 * row serves both. Parsing writes straight into the caller's OstrelConfig and passes over names
 * the table doesn't hold. The version switch has a scan of its own that needs no such record, so
 * it can run before one exists.
 */
#include "config/commandline.h"

#include <QCoreApplication>
#include <cstring>

#include "config/ostrelconfig.h"

namespace {

// Text that is not wholly a decimal int, such as "5s", an empty value or a number too large, gives
// the fallback; negative numbers pass. Zero depends on the flag: "--delay 0" becomes 10000, while
// "--reconnects 0" stays 0.
int numberOr(const QString &text, int fallback, bool zeroFallsBack)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || (zeroFallsBack && value == 0))
        return fallback;
    return value;
}

// The context must stay the "QObject" of the table's QT_TRANSLATE_NOOP marks, or the lookup finds
// no translation and returns the source text.
QString tr(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

constexpr char VersionOption[] = "--version";

// With the field as a template argument, each instantiation is a plain function that fits
// Option::apply.
template <bool OstrelConfig::*Field>
void turnOn(OstrelConfig &config, const QString &)
{
    config.*Field = true;
}

// One option: its name, how its usage line reads and what it sets in the record from the argument
// that follows it (empty when it is the last).
struct Option
{
    const char *name;
    const char *argument;    // what the usage line shows after the name, tabs included
    const char *description; // null: the usage leaves the option out
    void (*apply)(OstrelConfig &config, const QString &value); // null: looked for before the record is made
};

// In the order of the usage lines.
const Option Options[] = {
    {"--server", " (server ip)\t", QT_TRANSLATE_NOOP("QObject", "connect to specified server"),
     [](OstrelConfig &config, const QString &value) { config.address = value; }},
    {"--noexit", "\t\t", QT_TRANSLATE_NOOP("QObject", "disable 'Quit' menu item"), turnOn<&OstrelConfig::noExit>},
    {"--nologout", "\t\t", QT_TRANSLATE_NOOP("QObject", "disable 'Disconnect' menu item"), turnOn<&OstrelConfig::noLogout>},
    {"--noupdate", "\t\t", QT_TRANSLATE_NOOP("QObject", "disable new version notifications"), turnOn<&OstrelConfig::noUpdate>},
    {"--noauto", "\t\t", QT_TRANSLATE_NOOP("QObject", "disable ip address authorization"), turnOn<&OstrelConfig::noAuto>},
    {"--nodomain", "\t\t", QT_TRANSLATE_NOOP("QObject", "disable domain authorization"), turnOn<&OstrelConfig::noDomain>},
    {"--nomanual", "\t\t", QT_TRANSLATE_NOOP("QObject", "disable login/password authorization"), turnOn<&OstrelConfig::noManual>},
    {"--nosave", "\t\t", QT_TRANSLATE_NOOP("QObject", "do not save credentials"), turnOn<&OstrelConfig::noSave>},
    {"--nomonitor", "\t\t", QT_TRANSLATE_NOOP("QObject", "do not send connections information"), turnOn<&OstrelConfig::noMonitor>},
    {"--delay", " (delay)\t\t", QT_TRANSLATE_NOOP("QObject", "connection monitoring delay in msec"),
     [](OstrelConfig &config, const QString &value) { config.delay = numberOr(value, 10000, true); }},
    {"--logs", " (level)\t\t", QT_TRANSLATE_NOOP("QObject", "log level: NONE, INFO, DEBUG"),
     [](OstrelConfig &config, const QString &value) {
         // The comparison is case-sensitive: "info" or a missing value selects DEBUG.
         const bool known = value == QLatin1String("NONE") || value == QLatin1String("INFO") || value == QLatin1String("DEBUG");
         config.logs = known ? value : QStringLiteral("DEBUG");
     }},
    {"--noclose", "\t\t", QT_TRANSLATE_NOOP("QObject", "prevent application close on PC blocking"), turnOn<&OstrelConfig::noClose>},
    {VersionOption, "\t\t", QT_TRANSLATE_NOOP("QObject", "show the version and exit"), nullptr},
    {"--help", "\t\t\t", QT_TRANSLATE_NOOP("QObject", "show this help"), turnOn<&OstrelConfig::help>},
    {"-h", "", nullptr, turnOn<&OstrelConfig::help>},
    {"/?", "", nullptr, turnOn<&OstrelConfig::help>},
    {"--debug", "", nullptr, turnOn<&OstrelConfig::debug>},
    {"--reconnects", "", nullptr,
     [](OstrelConfig &config, const QString &value) { config.maxReconnects = numberOr(value, 5, false); }},
};

} // namespace

// Fields without a matching argument keep what the caller put there, and a repeated option's last
// value wins. "--server --noexit" sets address to "--noexit" and also turns noExit on.
void parseCommandLine(OstrelConfig &config, int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        // A value argument is visited again like any other argument.
        const QString value = i + 1 < argc ? QString::fromUtf8(argv[i + 1]) : QString();
        for (const Option &option : Options) {
            // The version row has a null apply, so that test must come before the call.
            if (option.apply && std::strcmp(argv[i], option.name) == 0)
                option.apply(config, value);
        }
    }
}

// Matches at any position after the program name, even where another option would take the text as
// its value.
bool versionRequested(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], VersionOption) == 0)
            return true;
    }
    return false;
}

QString usageText()
{
    QString text;
    for (const char *line : {QT_TRANSLATE_NOOP("QObject", "Usage:"), QT_TRANSLATE_NOOP("QObject", "  ostrel.exe [parameters]"),
                             QT_TRANSLATE_NOOP("QObject", "Parameters:")})
        text += tr(line) + QLatin1Char('\n');
    for (const Option &option : Options) {
        // Rows without a description, such as "-h" and "--debug", are still parsed but stay out of
        // the help.
        if (option.description)
            text += QStringLiteral("  ") + QLatin1String(option.name) + QLatin1String(option.argument) + QStringLiteral("- ")
                + tr(option.description) + QLatin1Char('\n');
    }
    return text;
}
