/*
 * Loads a file's version resource into memory once and answers string lookups from that copy.
 * value walks the translations in file order and returns the first non-empty text; versionName
 * asks it for four names in order of preference. A failed load leaves data empty, so there are no
 * translations and every lookup returns an empty string.
 */
#include "win32/versionresource.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace win32 {

VersionResource::VersionResource(const std::wstring &path)
{
    if (path.empty())
        return;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return;
    data.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        data.clear();
}

std::vector<VersionResource::Translation> VersionResource::translations() const
{
    std::vector<Translation> list;
    void *pairs = nullptr;
    UINT bytes = 0;
    if (empty() || !VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &pairs, &bytes) || !pairs)
        return list;
    const auto *words = static_cast<const WORD *>(pairs);
    // Each translation is two WORDs; the i + 1 bound drops an odd one at the end.
    for (UINT i = 0; i + 1 < bytes / sizeof(WORD); i += 2)
        list.push_back(Translation{words[i], words[i + 1]});
    return list;
}

std::wstring VersionResource::value(const std::wstring &name) const
{
    for (const Translation &translation : translations()) {
        wchar_t block[32];
        // Language 0x0409 with code page 1200 gives \StringFileInfo\040904b0\, to which the name
        // is added.
        std::swprintf(block, 32, L"\\StringFileInfo\\%04x%04x\\", translation.language, translation.codePage);
        const std::wstring query = block + name;
        void *text = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data.data(), query.c_str(), &text, &length) || !text || length == 0)
            continue;
        const auto *characters = static_cast<const wchar_t *>(text);
        // wcsnlen stops at the terminating null, which length may count.
        std::wstring result(characters, wcsnlen(characters, length));
        if (!result.empty())
            return result;
    }
    return {};
}

std::wstring versionName(const std::wstring &path)
{
    const VersionResource resource(path);
    for (const wchar_t *name : {L"OriginalFilename", L"FileDescription", L"InternalName", L"ProductName"}) {
        std::wstring text = resource.value(name);
        if (!text.empty())
            return text;
    }
    return {};
}

} // namespace win32
