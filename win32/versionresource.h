#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

// An executable's version resource, read once; empty when the file has none or cannot be read.
class VersionResource
{
public:
    struct Translation
    {
        std::uint16_t language = 0;
        std::uint16_t codePage = 0;
    };

    explicit VersionResource(const std::wstring &path);

    bool empty() const { return data.empty(); }
    // The pairs listed at \VarFileInfo\Translation, in the resource's order.
    std::vector<Translation> translations() const;
    // The first non-empty value of \StringFileInfo\<language><code page>\<name> over the
    // translations in their order; empty when none has it.
    std::wstring value(const std::wstring &name) const;

private:
    std::vector<unsigned char> data;
};

// The application name an executable's version resource gives: OriginalFilename, else
// FileDescription, else InternalName, else ProductName, whatever language the others are in;
// empty when it has none of them.
std::wstring versionName(const std::wstring &path);

} // namespace win32
