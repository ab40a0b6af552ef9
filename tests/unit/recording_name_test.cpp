// Recording file names from the local time and their full paths on the desktop, with the
// missing-folder and length limits.
#include "recording/recording_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RecordingName, LocalTimeFormat) {
    struct Case {
        RecordingTime time;
        const char* name;
    };
    const Case cases[] = {
        {{2009, 3, 7, 8, 5, 9}, "2009-03-07 08-05-09"},
        {{2026, 12, 31, 23, 59, 59}, "2026-12-31 23-59-59"},
        {{2000, 1, 1, 0, 0, 0}, "2000-01-01 00-00-00"},
        {{999, 10, 11, 12, 13, 14}, " 999-10-11 12-13-14"}, // %4d pads with blanks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatRecordingName(c.time), c.name);
    }
    EXPECT_EQ(FormatRecordingName({2009, 3, 7, 8, 5, 9}).size() + 4, 23u);
}

TEST(RecordingName, PathIsFolderBackslashNameAndExtension) {
    std::string path = "unchanged";
    ASSERT_EQ(MakeOutputPath("C:\\users\\a b\\Desktop", "2009-03-07 08-05-09", 259, &path), OutputPathResult::ok);
    EXPECT_EQ(path, "C:\\users\\a b\\Desktop\\2009-03-07 08-05-09.avi");
    // No separator is added or removed beyond the one backslash.
    ASSERT_EQ(MakeOutputPath("C:\\", "n", 259, &path), OutputPathResult::ok);
    EXPECT_EQ(path, "C:\\\\n.avi");
}

TEST(RecordingName, MissingFolderAndTooLongPathLeaveThePathAlone) {
    std::string path = "unchanged";
    EXPECT_EQ(MakeOutputPath("", "2009-03-07 08-05-09", 259, &path), OutputPathResult::noFolder);
    EXPECT_EQ(path, "unchanged");

    const std::string name = "2009-03-07 08-05-09";
    // 23 characters of backslash, name and extension after the folder.
    std::string fits(259 - 24, 'f');
    EXPECT_EQ(MakeOutputPath(fits, name, 259, &path), OutputPathResult::ok);
    EXPECT_EQ(path.size(), 259u);
    std::string tooLong(259 - 23, 'f');
    path = "unchanged";
    EXPECT_EQ(MakeOutputPath(tooLong, name, 259, &path), OutputPathResult::tooLong);
    EXPECT_EQ(path, "unchanged");
}

} // namespace
