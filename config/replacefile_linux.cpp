/*
 * Saves by filling a temporary file, forcing it to disk and renaming it over the target. cantOpen
 * turns false once the temporary file exists; when a later write, sync, close or rename fails,
 * that file is unlinked and the old one stays in place.
 */
#include "config/replacefile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString SaveFilePrefix = QStringLiteral(".ostrel-unsaved-settings-");

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const QByteArray &content)
{
    qint64 written = 0;
    while (written < content.size()) {
        // A short write continues where it stopped: after 4096 of 10000 bytes the next call gets
        // the remaining 5904.
        const ssize_t count = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace

QString replaceFile(const QString &path, const QByteArray &content, bool &cantOpen)
{
    const QFileInfo link(path);
    // Renaming onto a link would replace the link itself, so it is resolved first.
    const QString target = link.isSymLink() ? link.canonicalFilePath() : path;
    const QByteArray targetName = QFile::encodeName(target);
    cantOpen = true;
    struct stat old {};
    const bool exists = ::stat(targetName.constData(), &old) == 0;
    // Renaming would replace a file that its permissions keep from being written.
    if (exists && ::access(targetName.constData(), W_OK) != 0)
        return systemError();

    // The temporary file shares the target's folder because rename cannot cross file systems.
    QByteArray temporary = QFile::encodeName(QFileInfo(target).path() + QLatin1Char('/') + SaveFilePrefix) + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError();
    cantOpen = false;
    if (exists)
        ::fchmod(fd, old.st_mode & 07777);
    // The content is on the disk before the name points to it, so a crash leaves old or new.
    const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    // Taken before close and unlink, which can overwrite errno.
    const QString writeError = written ? QString() : systemError();
    if (::close(fd) != 0 && written) {
        ::unlink(temporary.constData());
        return systemError();
    }
    if (!written) {
        ::unlink(temporary.constData());
        return writeError;
    }
    if (::rename(temporary.constData(), targetName.constData()) != 0) {
        const QString error = systemError();
        ::unlink(temporary.constData());
        return error;
    }
    return {};
}
