#pragma once

#include <sys/stat.h>

// Whether a user other than user may change the file or folder with this status: it is writable by
// others, or by a group that is not the user's own private group.
bool writableByOthers(const struct stat &entry, uid_t user);
