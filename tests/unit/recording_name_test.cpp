// Recording file names from the local time and their full paths on the desktop, with the
// missing-folder and length limits, and the choice of a free name that never replaces a file.
#include "avifile/recording_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Each expected name is 19 characters long, since every field has a fixed width: even the year 999
// fills four places with its leading blank. The length checks in the later tests build on that
// width.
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
    // The 4 stands for ".avi": 19 + 4 = 23, without the folder and its backslash.
    EXPECT_EQ(FormatRecordingName({2009, 3, 7, 8, 5, 9}).size() + 4, 23u);
}

TEST(RecordingName, PathIsFolderBackslashNameAndExtension) {
    std::string path = "unchanged";
    // The limit of 259 counts the characters of the whole path, extension included, and a success
    // overwrites whatever the string held before.
    ASSERT_EQ(MakeOutputPath("C:\\users\\a b\\Desktop", "2009-03-07 08-05-09", 259, &path), OutputPathResult::ok);
    EXPECT_EQ(path, "C:\\users\\a b\\Desktop\\2009-03-07 08-05-09.avi");
    // No separator is added or removed beyond the one backslash.
    ASSERT_EQ(MakeOutputPath("C:\\", "n", 259, &path), OutputPathResult::ok);
    EXPECT_EQ(path, "C:\\\\n.avi");
}

// The preset text shows whether the output string was touched: a refused path has to leave it
// exactly as the caller had it.
TEST(RecordingName, MissingFolderAndTooLongPathLeaveThePathAlone) {
    std::string path = "unchanged";
    EXPECT_EQ(MakeOutputPath("", "2009-03-07 08-05-09", 259, &path), OutputPathResult::noFolder);
    EXPECT_EQ(path, "unchanged");

    const std::string name = "2009-03-07 08-05-09";
    // 23 characters of backslash, name and extension after the folder.
    std::string fits(259 - 24, 'f');
    // The limit is inclusive. A folder of 235 characters plus backslash (1), name (19) and
    // extension (4) makes exactly 259.
    EXPECT_EQ(MakeOutputPath(fits, name, 259, &path), OutputPathResult::ok);
    EXPECT_EQ(path.size(), 259u);
    std::string tooLong(259 - 23, 'f');
    // The success above has overwritten the string, so it is set again before the next refusal is
    // checked.
    path = "unchanged";
    // One more folder character, 236 + 24 = 260, is already refused.
    EXPECT_EQ(MakeOutputPath(tooLong, name, 259, &path), OutputPathResult::tooLong);
    EXPECT_EQ(path, "unchanged");
}

TEST(RecordingName, CopiesGetTheirNumberBeforeTheExtension) {
    const std::string name = "2009-03-07 08-05-09";
    struct Case {
        int copy;
        const char* file;
    };
    // Copies 0 and 1 both give the plain name, so the first number ever seen in a file name is 2.
    const Case cases[] = {
        {1, "2009-03-07 08-05-09.avi"},       {0, "2009-03-07 08-05-09.avi"},
        {2, "2009-03-07 08-05-09 (2).avi"},   {3, "2009-03-07 08-05-09 (3).avi"},
        {10, "2009-03-07 08-05-09 (10).avi"}, {999, "2009-03-07 08-05-09 (999).avi"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordingFileName(name, c.copy), c.file) << c.copy;
    }
}

// A desktop folder: create makes a new file unless the name is taken, as CREATE_NEW does.
struct Folder {
    std::set<std::string> files;
    // Every attempt in order, including those that failed or met a taken name, so that a test can
    // count them.
    std::vector<std::string> tried;
    // When set, every attempt fails, whether or not the name is free.
    bool fails = false;
    CreateAttempt Create(const std::string& path) {
        tried.push_back(path);
        if (fails) {
            return CreateAttempt::failed;
        }
        // Inserting a path that is already in the set changes nothing and returns false in second,
        // which stands for the taken name.
        return files.insert(path).second ? CreateAttempt::created : CreateAttempt::nameTaken;
    }
    OutputPathResult New(const std::string& name, std::string* path, size_t maxChars = 259) {
        return CreateRecordingFile(
            "D:\\Desktop", name, maxChars, [this](const std::string& p) { return Create(p); }, path);
    }
};

TEST(RecordingName, FirstFreeNameIsCreatedAndNoFileIsReplaced) {
    const std::string name = "2009-03-07 08-05-09";
    const std::string base = "D:\\Desktop\\" + name;
    struct Case {
        std::vector<std::string> existing;
        std::string created;
    };
    // The lowest free number wins, not the one after the highest: with the plain name, 2 and 4
    // taken, the new file gets 3. A free plain name is used even when a numbered copy exists.
    const Case cases[] = {
        {{}, base + ".avi"},
        {{base + ".avi"}, base + " (2).avi"},
        {{base + ".avi", base + " (2).avi"}, base + " (3).avi"},
        {{base + ".avi", base + " (2).avi", base + " (4).avi"}, base + " (3).avi"},
        {{base + " (2).avi"}, base + ".avi"},
        {{"D:\\Desktop\\2009-03-07 08-05-10.avi"}, base + ".avi"},
    };
    for (const Case& c : cases) {
        Folder folder;
        folder.files.insert(c.existing.begin(), c.existing.end());
        std::string path;
        ASSERT_EQ(folder.New(name, &path), OutputPathResult::ok);
        EXPECT_EQ(path, c.created);
        EXPECT_EQ(folder.files.size(), c.existing.size() + 1) << "every file that was there is still there";
    }
}

TEST(RecordingName, RecordingsOfOneSecondEachGetAFileOfTheirOwn) {
    // One folder serves all four calls, so each call finds the files of the earlier ones in its
    // way.
    Folder folder;
    std::vector<std::string> made;
    for (int i = 0; i < 4; ++i) {
        std::string path;
        ASSERT_EQ(folder.New("2009-03-07 08-05-09", &path), OutputPathResult::ok);
        made.push_back(path);
    }
    const std::vector<std::string> expected = {
        "D:\\Desktop\\2009-03-07 08-05-09.avi", "D:\\Desktop\\2009-03-07 08-05-09 (2).avi",
        "D:\\Desktop\\2009-03-07 08-05-09 (3).avi", "D:\\Desktop\\2009-03-07 08-05-09 (4).avi"};
    EXPECT_EQ(made, expected);
}

TEST(RecordingName, NoFileWhenCreationFailsTheNamesRunOutOrTheNumberDoesNotFit) {
    const std::string name = "2009-03-07 08-05-09";
    // A failure other than a taken name is not worked around with another name.
    Folder failing;
    failing.fails = true;
    std::string path = "unchanged";
    EXPECT_EQ(failing.New(name, &path), OutputPathResult::notCreated);
    // The result is notCreated here and also when the names run out; the number of attempts tells
    // the two apart.
    EXPECT_EQ(failing.tried.size(), 1u);
    EXPECT_EQ(path, "unchanged");

    // Every name taken: each is tried once, then none is replaced.
    Folder full;
    for (int copy = 1; copy <= kMostRecordingCopies; ++copy) {
        // Filled directly rather than through Create, so tried counts only the attempts made by
        // New.
        full.files.insert("D:\\Desktop\\" + RecordingFileName(name, copy));
    }
    EXPECT_EQ(full.New(name, &path), OutputPathResult::notCreated);
    EXPECT_EQ(full.tried.size(), size_t(kMostRecordingCopies));
    EXPECT_EQ(full.files.size(), size_t(kMostRecordingCopies));
    EXPECT_EQ(path, "unchanged");

    // The plain name fits the length limit, the numbered one does not.
    Folder tight;
    // The folder with its backslash is 11 characters, so the plain path has 11 + 19 + 4 = 34. The
    // suffix " (2)" adds 4 more: a limit of 37 refuses the second name and 38 just admits it.
    const size_t plain = std::string("D:\\Desktop\\").size() + name.size() + 4;
    tight.files.insert("D:\\Desktop\\" + name + ".avi");
    EXPECT_EQ(tight.New(name, &path, plain + 3), OutputPathResult::tooLong);
    EXPECT_EQ(tight.files.size(), 1u);
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(tight.New(name, &path, plain + 4), OutputPathResult::ok);
    EXPECT_EQ(path, "D:\\Desktop\\" + name + " (2).avi");
}

} // namespace
