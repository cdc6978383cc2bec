/*
 * Reads the version resources of probe executables and compares them with expected strings and
 * numbers. The parameterized test takes one Brand per probe, looks the strings up through
 * VersionResource and reads the fixed numeric part separately with the Windows calls, so that the
 * text and the numbers are checked independently. The other tests cover a file with two
 * translations, and files that yield no name: the test program itself, a missing path and an empty
 * one.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "probe.h"
#include "wine.h"
#include "win32/versionresource.h"

namespace {

struct Brand
{
    const wchar_t *probe;
    const wchar_t *originalFilename;
    const wchar_t *fileDescription;
    const wchar_t *internalName;
    const wchar_t *productName;
    const wchar_t *fileVersion;
    const wchar_t *productVersion;
    // Each DWORD packs two version parts, the first in its upper 16 bits: 0x00040009 and
    // 0x00010000 together are 4.9.1.0.
    DWORD fileVersionHigh, fileVersionLow, productVersionHigh, productVersionLow;
};

class BrandResource : public testing::TestWithParam<Brand>
{
};

// The numeric versions of the fixed part of a version resource.
VS_FIXEDFILEINFO fixedInfo(const std::wstring &path)
{
    std::vector<unsigned char> data(GetFileVersionInfoSizeW(path.c_str(), nullptr));
    void *info = nullptr;
    UINT length = 0;
    // Any failure gives an all-zero structure, which matches no Brand below, since each has a
    // nonzero fileVersionHigh.
    if (data.empty() || !GetFileVersionInfoW(path.c_str(), 0, DWORD(data.size()), data.data())
        || !VerQueryValueW(data.data(), L"\\", &info, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return {};
    // Returned as a copy, because info points into data, which ends with this function.
    return *static_cast<const VS_FIXEDFILEINFO *>(info);
}

} // namespace

// The executables' resource scripts compile with windres and read back through their translation.
TEST_P(BrandResource, NamesAndVersionsReadBack)
{
    const Brand &brand = GetParam();
    const std::wstring path = probePath(brand.probe);
    const win32::VersionResource resource(path);
    ASSERT_FALSE(resource.empty());
    EXPECT_EQ(resource.value(L"OriginalFilename"), brand.originalFilename);
    EXPECT_EQ(resource.value(L"FileDescription"), brand.fileDescription);
    EXPECT_EQ(resource.value(L"InternalName"), brand.internalName);
    EXPECT_EQ(resource.value(L"ProductName"), brand.productName);
    EXPECT_EQ(resource.value(L"FileVersion"), brand.fileVersion);
    EXPECT_EQ(resource.value(L"ProductVersion"), brand.productVersion);
    EXPECT_EQ(win32::versionName(path), brand.originalFilename);

    const VS_FIXEDFILEINFO fixed = fixedInfo(path);
    EXPECT_EQ(fixed.dwFileVersionMS, brand.fileVersionHigh);
    EXPECT_EQ(fixed.dwFileVersionLS, brand.fileVersionLow);
    EXPECT_EQ(fixed.dwProductVersionMS, brand.productVersionHigh);
    EXPECT_EQ(fixed.dwProductVersionLS, brand.productVersionLow);
}

INSTANTIATE_TEST_SUITE_P(
    Brands, BrandResource,
    testing::Values(Brand{L"ostrel-probe", L"ostrel.exe", L"Brontal authorization utility", L"ostrel", L"Ostrel",
                          L"4.9.1.0", L"9.1.0.0", 0x00040009, 0x00010000, 0x00090001, 0x00000000},
                    Brand{L"melvo-probe", L"melvo.exe", L"Melvo Access authorization utility", L"melvo",
                          L"Melvo Access", L"4.9.1.0", L"9.1.0.0", 0x00040009, 0x00010000, 0x00090001, 0x00000000},
                    Brand{L"ulmar-probe", L"ulmar.exe", L"Ulmar Kiru authorization utility", L"ulmar",
                          L"Ulmar Kiru", L"3.8.1.0", L"10.0.0.0", 0x00030008, 0x00010000, 0x000A0000, 0x00000000}),
    [](const testing::TestParamInfo<Brand> &info) { return toAnsi(info.param.internalName); });

TEST(VersionResource, FileNameWinsOverAnEarlierTranslationsDescription)
{
    const std::wstring path = probePath(L"names-probe");
    const win32::VersionResource resource(path);
    ASSERT_EQ(resource.translations().size(), 2u);
    // 1251 is 0x04E3 and 1200 is 0x04B0, so the string tables looked up are 041904e3 and then
    // 040904b0.
    EXPECT_EQ(resource.translations()[0].language, 0x0419);
    EXPECT_EQ(resource.translations()[0].codePage, 1251);
    EXPECT_EQ(resource.translations()[1].language, 0x0409);
    EXPECT_EQ(resource.translations()[1].codePage, 1200);
    // versionName tries OriginalFilename in all translations before it turns to FileDescription,
    // so the Russian description listed first does not win.
    EXPECT_EQ(win32::versionName(path), L"names-probe.exe");
    EXPECT_EQ(resource.value(L"FileDescription"), L"\u041a\u043b\u0438\u0435\u043d\u0442 "
                                                  L"\u0430\u0432\u0442\u043e\u0440\u0438\u0437\u0430\u0446\u0438\u0438");
    EXPECT_EQ(resource.value(L"ProductName"), L"\u041e\u0441\u0442\u0440\u0435\u043b\u044c");
    // A name found in no translation gives an empty string, not an error.
    EXPECT_EQ(resource.value(L"CompanyName"), L"");
}

TEST(VersionResource, NoResourceGivesNoName)
{
    wchar_t ownPath[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, ownPath, MAX_PATH);
    const std::wstring self(ownPath, length);
    EXPECT_TRUE(win32::VersionResource(self).empty());
    // With no translations to search, each of the four names comes back empty.
    EXPECT_EQ(win32::versionName(self), L"");
    EXPECT_EQ(win32::versionName(testFolder() + L"\\missing.exe"), L"");
    EXPECT_EQ(win32::versionName(L""), L"");
}
