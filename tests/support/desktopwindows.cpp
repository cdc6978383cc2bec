/*
 * Finds and operates the windows of a client running in another process. On X11 the functions run
 * xdotool as a child process through one helper that limits its time, and match titles with an
 * anchored pattern. On Wayland no tool is run: the answer comes from replaying the client's
 * protocol trace. dismissUntil() builds on dismissMessageBox(), whose own result is not reported,
 * and relies on the caller's check instead.
 */
#include "desktopwindows.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Runs xdotool for at most the given time; true when it succeeds.
bool xdotoolWithin(int seconds, const QStringList &arguments)
{
    QProcess process;
    // The timeout command ends xdotool first; the five extra seconds only let its exit be
    // collected. A search cut off this way has a nonzero exit code and so counts as failure.
    process.start("timeout", QStringList{QString::number(seconds), "xdotool"} + arguments);
    return process.waitForFinished((seconds + 5) * 1000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

QString exactTitle(const QString &title)
{
    // xdotool takes the name as a regular expression that may match anywhere, so the title is
    // escaped and anchored: "Log (1)" becomes a pattern that finds neither "Log 1" nor "My Log
    // (1)".
    return "^" + QRegularExpression::escape(title) + "$";
}

} // namespace

bool onWayland()
{
    return qgetenv("QT_QPA_PLATFORM") == "wayland";
}

bool xdotool(const QStringList &arguments)
{
    return xdotoolWithin(15, arguments);
}

bool windowShown(const QString &title)
{
    return xdotool({"search", "--onlyvisible", "--name", exactTitle(title)});
}

bool waitForWindow(const QString &title, int timeoutMs)
{
    // Asked again and again rather than with --sync: events go on being handled meanwhile, so a
    // server in the test's own process keeps serving the client.
    return QTest::qWaitFor([&] { return windowShown(title); }, timeoutMs);
}

bool waylandWindowShown(const QString &trace, const QString &title)
{
    static const QRegularExpression xdgSurface(R"(get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\))");
    static const QRegularExpression toplevel(R"(xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\))");
    static const QRegularExpression setTitle(R"re(xdg_toplevel@(\d+)\.set_title\("(.*)"\))re");
    static const QRegularExpression enter(R"(^\[ *[\d.]+\] wl_surface@(\d+)\.enter\(wl_output@)");
    // Object ids link the title to the surface. With xdg_surface@8 made for wl_surface@7 and
    // xdg_toplevel@9 made from xdg_surface@8, a matching set_title on 9 selects surface 7, and a
    // later enter on wl_surface@7 gives true.
    QHash<QString, QString> surfaceOfXdgSurface;
    QHash<QString, QString> surfaceOfToplevel;
    QString titledSurface;
    for (const QString &line : trace.split(QLatin1Char('\n'))) {
        QRegularExpressionMatch match;
        if ((match = xdgSurface.match(line)).hasMatch())
            surfaceOfXdgSurface.insert(match.captured(1), match.captured(2));
        else if ((match = toplevel.match(line)).hasMatch())
            surfaceOfToplevel.insert(match.captured(2), surfaceOfXdgSurface.value(match.captured(1)));
        else if ((match = setTitle.match(line)).hasMatch() && match.captured(2) == title)
            titledSurface = surfaceOfToplevel.value(match.captured(1));
        else if ((match = enter.match(line)).hasMatch() && !titledSurface.isEmpty() && match.captured(1) == titledSurface)
            return true;
    }
    return false;
}

void dismissMessageBox(const QString &title, int timeoutSeconds)
{
    // With --sync the search itself waits for the box, and %1 is the first window it found.
    xdotoolWithin(timeoutSeconds, {"search", "--sync", "--onlyvisible", "--name", exactTitle(title), "windowfocus", "--sync",
                                   "%1", "key", "--clearmodifiers", "Return"});
}

bool dismissUntil(const QString &title, const std::function<bool()> &done)
{
    // At most five presses of up to 10 s each, so about 50 s plus the time that done() takes.
    for (int attempt = 0; attempt < 5; ++attempt) {
        dismissMessageBox(title, 10);
        if (done())
            return true;
    }
    return false;
}
