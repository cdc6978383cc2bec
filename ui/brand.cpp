/*
 * Chooses the translation and the look of the program by exact, case-sensitive string matches. The
 * selector from localeChoiceFor is the key brandFor expects, so the brand names in both must stay
 * the same; ru_RU and en_EN get the last brand.
 */
#include "ui/brand.h"

Brand brandFor(const QString &selector)
{
    if (selector == QLatin1String("melvo_MELVO"))
        return {QStringLiteral("melvo"), QStringLiteral("qrc:/files/resources/melvo_logo.png"),
                QStringLiteral("#494D4E"), QStringLiteral("#494D4E"), QStringLiteral("#97B27B"), QString()};
    if (selector == QLatin1String("Ulmar"))
        return {QStringLiteral("ulmar"), QStringLiteral("qrc:/files/resources/ulmar_logo.png"),
                QStringLiteral("#494D4E"), QStringLiteral("#494D4E"), QStringLiteral("#97B27B"), QString()};
    return {QStringLiteral("ostrel"), QStringLiteral("qrc:/files/resources/ostrel_logo.png"),
            QStringLiteral("#2373a8"), QStringLiteral("#2272ad"), QStringLiteral("#8edbef"),
            QStringLiteral("#2373a8")};
}

LocaleChoice localeChoiceFor(const QString &systemLocaleName, const QString &executableName)
{
    static const struct {
        const char *name;
        const char *file;
        const char *executable;
    } rows[] = {
        {"ru_RU", ":/translation/locale_rus.qm", nullptr},
        {"melvo_MELVO", ":/translation/locale_melvo.qm", "melvo"},
        {"Ulmar", ":/translation/locale_ulmar.qm", "ulmar"},
    };
    for (const auto &row : rows) {
        // The null test keeps the default empty executableName from matching the ru_RU row.
        if (row.executable && executableName == QLatin1String(row.executable))
            return {QString::fromLatin1(row.name), QString::fromLatin1(row.file)};
    }
    // Runs only after no executable matched: "ulmar" under ru_RU has already returned the Ulmar
    // row.
    for (const auto &row : rows) {
        if (systemLocaleName == QLatin1String(row.name))
            return {systemLocaleName, QString::fromLatin1(row.file)};
    }
    // An unlisted locale such as de_DE is not kept as the selector; it becomes en_EN.
    return {QStringLiteral("en_EN"), QStringLiteral(":/translation/locale_en.qm")};
}
