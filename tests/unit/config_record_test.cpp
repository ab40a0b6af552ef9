// The configuration record: field splitting (double-byte aware), the marker and version checks.
#include "app/config_record.h"
#include "framework/afx_string.h"
#include "framework/sub_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConfigRecord, BuiltInRecordSplitsIntoItsNineFields) {
    std::string text = BuiltInConfigText();
    ConfigRecord record = ConfigRecord::Parse(text.c_str(), IsCp936LeadByte);
    EXPECT_EQ(record.marker(), "#");
    EXPECT_EQ(record.version(), "1");
    EXPECT_EQ(record.homePage().rfind("http://", 0), 0u);
    EXPECT_EQ(record.homePage().back(), '/');
    EXPECT_EQ(record.ddrawLibrary(), "ddraw.dll");
    EXPECT_EQ(record.ddrawEntry(), "DirectDrawCreate");
    EXPECT_EQ(record.codec(), "X264");
    EXPECT_EQ(record.fields[8], "");
    EXPECT_EQ(text.back(), '|');
    EXPECT_EQ(record.Validate(), ConfigRecord::Check::ok);
}

TEST(SubString, FieldsPastTheLastSeparatorAreEmpty) {
    std::string field = "junk";
    EXPECT_TRUE(ExtractSubString(field, "a|b|", 2, '|', IsCp936LeadByte));
    EXPECT_EQ(field, "");
    EXPECT_FALSE(ExtractSubString(field, "a|b|", 3, '|', IsCp936LeadByte));
    EXPECT_EQ(field, "");
    EXPECT_FALSE(ExtractSubString(field, "", 1, '|', IsCp936LeadByte));
    EXPECT_TRUE(ExtractSubString(field, "", 0, '|', IsCp936LeadByte));
    EXPECT_EQ(field, "");
    EXPECT_TRUE(ExtractSubString(field, "only", 0, '|', IsCp936LeadByte));
    EXPECT_EQ(field, "only");
}

TEST(SubString, SeparatorAsTrailByteDoesNotSplitInCodePage936) {
    // 0x81 0x7C is one GBK character whose trail byte is '|'.
    const char text[] = "\x81|x|y";
    std::string field;
    ASSERT_TRUE(ExtractSubString(field, text, 0, '|', IsCp936LeadByte));
    EXPECT_EQ(field, "\x81|x");
    ASSERT_TRUE(ExtractSubString(field, text, 1, '|', IsCp936LeadByte));
    EXPECT_EQ(field, "y");
    // In a single-byte code page the same bytes split at every '|'.
    ASSERT_TRUE(ExtractSubString(field, text, 1, '|', IsNeverLeadByte));
    EXPECT_EQ(field, "x");
}

TEST(SubString, LeadByteAtTheEndDoesNotRunPastTheText) {
    std::string field;
    ASSERT_TRUE(ExtractSubString(field, "a|\x81", 1, '|', IsCp936LeadByte));
    EXPECT_EQ(field, "\x81");
}

struct CheckCase {
    const char* name;
    const char* text;
    ConfigRecord::Check expected;
};

class ConfigRecordCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(ConfigRecordCheck, MarkerAndVersion) {
    ConfigRecord record = ConfigRecord::Parse(GetParam().text, IsCp936LeadByte);
    EXPECT_EQ(record.Validate(), GetParam().expected) << GetParam().text;
}

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.text;
}

// The marker is tested before the version.
INSTANTIATE_TEST_SUITE_P(
    Records, ConfigRecordCheck,
    testing::Values(CheckCase{"built_in_shape", "#|1|h|h|v|d|e|X264||", ConfigRecord::Check::ok},
                    CheckCase{"version_1_1", "#|1.1|h|h|v|d|e|X264||", ConfigRecord::Check::ok},
                    CheckCase{"version_1_2", "#|1.2|h|h|v|d|e|X264||", ConfigRecord::Check::newerVersion},
                    CheckCase{"version_2", "#|2|h|h|v|d|e|X264||", ConfigRecord::Check::newerVersion},
                    CheckCase{"version_not_a_number", "#|abc|h|h|v|d|e|X264||", ConfigRecord::Check::ok},
                    CheckCase{"empty_version", "#||", ConfigRecord::Check::ok},
                    CheckCase{"marker_only", "#", ConfigRecord::Check::ok},
                    CheckCase{"wrong_marker", "!|1|h|h|v|d|e|X264||", ConfigRecord::Check::badMarker},
                    CheckCase{"marker_with_blank", "# |1|", ConfigRecord::Check::badMarker},
                    CheckCase{"empty_record", "", ConfigRecord::Check::badMarker},
                    CheckCase{"marker_before_version", "x|9|", ConfigRecord::Check::badMarker}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(CString, FormatsAnyLength) {
    CString s;
    s.Format("%d:%d", 65u / 60, 65u % 60);
    EXPECT_STREQ(s, "1:5");
    std::string big(5000, 'z');
    s.Format("%s%c", big.c_str(), '!');
    EXPECT_EQ(s.GetLength(), 5001);
}

} // namespace
