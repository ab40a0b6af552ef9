// The fallback browser's path: joined as given, and refused (with the buffer untouched) when the
// folder is unknown or the whole would not fit with its terminator.
#include "app/browser_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kTailLength = sizeof(kFallbackBrowserTail) - 1;

TEST(MakeFallbackBrowserPath, JoinsFolderAndProgram) {
    char out[260];
    ASSERT_TRUE(MakeFallbackBrowserPath("C:\\Program Files", out, sizeof(out)));
    EXPECT_STREQ(out, "C:\\Program Files\\Internet Explorer\\iexplore.exe");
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
        std::string folder(c.folderLength, 'x');
        // A guard past the end shows any write beyond the 260 bytes.
        std::vector<char> buffer(260 + 16, '#');
        EXPECT_EQ(MakeFallbackBrowserPath(folder.c_str(), buffer.data(), 260), c.fits);
        for (size_t i = 260; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], '#') << "written past the buffer at " << i;
        }
        if (c.fits) {
            EXPECT_EQ(std::string(buffer.data()), folder + kFallbackBrowserTail);
        } else {
            EXPECT_EQ(buffer[0], '#') << "nothing written when it does not fit";
        }
    }
}

TEST(MakeFallbackBrowserPath, UnknownFolderIsRefused) {
    char out[260] = "untouched";
    EXPECT_FALSE(MakeFallbackBrowserPath("", out, sizeof(out)));
    EXPECT_FALSE(MakeFallbackBrowserPath(nullptr, out, sizeof(out)));
    EXPECT_STREQ(out, "untouched");
    EXPECT_FALSE(MakeFallbackBrowserPath("C:", out, 0));
}

} // namespace
