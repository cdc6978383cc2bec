#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

namespace win32 {

// Reads an IP Helper table (a dwNumEntries count followed by the rows) and converts each row.
// A call with no buffer asks for the size, the next one reads. The table may grow between the
// two calls: a few retries with the new size keep one busy moment from losing the whole table.
template <typename Table, typename Row, typename ReadTable, typename ConvertRow>
bool readTableRows(std::vector<Row> &rows, ReadTable read, ConvertRow convert)
{
    std::vector<unsigned char> buffer;
    unsigned long size = 0;
    unsigned long result = read(nullptr, &size);
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER && size > 0; ++attempt) {
        buffer.resize(size);
        result = read(buffer.data(), &size);
    }
    if (result != NO_ERROR || buffer.empty())
        return false;
    const auto *table = reinterpret_cast<const Table *>(buffer.data());
    rows.clear();
    rows.reserve(table->dwNumEntries);
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        rows.push_back(convert(table->table[i]));
    return true;
}

} // namespace win32
