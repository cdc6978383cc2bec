#pragma once

#include <QJsonObject>
#include <QString>

// Settings files are small; a bigger one is not read at all (a link to /dev/zero never ends).
constexpr qint64 MaxSettingsFileSize = 1024 * 1024;

// One settings file as read: only a regular file (a link to one is followed) of at most
// MaxSettingsFileSize bytes that holds a JSON object gives members.
struct SettingsFile
{
    enum Status {
        Absent,
        Read,
        NotRegular, // a folder, a pipe, a device, a dangling link
        Unusable,   // a regular file that cannot be read, is too large or is not a JSON object
    };
    Status status = Absent;
    QJsonObject object;
    QString problem; // for a log line, e.g. "is larger than 1048576 bytes"
};

SettingsFile readSettingsFile(const QString &path);

// What a save may replace: nothing, or a regular file (also through a link to one).
bool replaceableBySave(const QString &path);

// Moves an unusable file to path + ".broken", replacing an earlier one, so that the next save
// cannot destroy what it held. Returns the end of a log line that says where it went.
QString moveAside(const QString &path);

// Removes what a save that was killed left in the file's folder: the temporary files of
// replaceFile, and nothing that a person or another program made.
void removeLeftoverSaveFiles(const QString &path);
