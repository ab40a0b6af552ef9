// The fallback browser's path: joined as given, and refused (with the buffer untouched) when the
// folder is unknown or the whole would not fit with its terminator.
#include "app/browser_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kTailLength = sizeof(kFallbackBrowserTail) / sizeof(wchar_t) - 1;

TEST(MakeFallbackBrowserPath, JoinsFolderAndProgram) {
    wchar_t out[260];
    ASSERT_TRUE(MakeFallbackBrowserPath(L"C:\\Program Files", out, 260));
    EXPECT_STREQ(out, L"C:\\Program Files\\Internet Explorer\\iexplore.exe");
}

TEST(MakeFallbackBrowserPath, LimitsOfTheBuffer) {
    const struct {
        const char* name;
        size_t folderLength;
        bool fits;
    } cases[] = {
        {"short", 3, true},
        {"last that fits", 260 - kTailLength - 1, true},
        {"one too long", 260 - kTailLength, false},
        {"longest folder the shell gives", 259, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring folder(c.folderLength, L'x');
        // A guard past the end shows any write beyond the 260 characters.
        std::vector<wchar_t> buffer(260 + 16, L'#');
        EXPECT_EQ(MakeFallbackBrowserPath(folder.c_str(), buffer.data(), 260), c.fits);
        for (size_t i = 260; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], L'#') << "written past the buffer at " << i;
        }
        if (c.fits) {
            EXPECT_EQ(std::wstring(buffer.data()), folder + kFallbackBrowserTail);
        } else {
            EXPECT_EQ(buffer[0], L'#') << "nothing written when it does not fit";
        }
    }
}

TEST(MakeFallbackBrowserPath, UnknownFolderIsRefused) {
    wchar_t out[260] = L"untouched";
    EXPECT_FALSE(MakeFallbackBrowserPath(L"", out, 260));
    EXPECT_FALSE(MakeFallbackBrowserPath(nullptr, out, 260));
    EXPECT_STREQ(out, L"untouched");
    EXPECT_FALSE(MakeFallbackBrowserPath(L"C:", out, 0));
}

} // namespace
