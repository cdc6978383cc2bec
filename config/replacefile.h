#pragma once

#include <QByteArray>
#include <QString>

// The start of the names of the temporary files that replaceFile makes: a name no person gives a
// file, so that what a killed save left can be told from the user's own files.
extern const QString SaveFilePrefix;

// Replaces the file's content as a whole: the content goes to a temporary file beside it
// (SaveFilePrefix and six letters or digits), which replaces the file only when complete. A link to
// a regular file is written through onto its target. Keeps the old file's permissions; a new one
// is readable by its owner only. Returns the reason of a failure, empty on success; cantOpen
// is true when nothing could be started (no temporary file, a target that cannot be written).
QString replaceFile(const QString &path, const QByteArray &content, bool &cantOpen);
