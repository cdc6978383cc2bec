#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

namespace win32 {

// Reads an IP Helper table: a call with no buffer asks for the size, the next one reads. The table
// may grow between the two calls; a few retries with the new size keep one busy moment from
// losing the whole table.
template <typename ReadTable>
bool readWholeTable(std::vector<unsigned char> &buffer, ReadTable read)
{
    unsigned long size = 0;
    unsigned long result = read(nullptr, &size);
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER && size > 0; ++attempt) {
        buffer.resize(size);
        result = read(buffer.data(), &size);
    }
    return result == NO_ERROR && !buffer.empty();
}

} // namespace win32
