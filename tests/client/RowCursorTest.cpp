// The row cursor over vectors that the row-loading tests use: walking the
// rows, names without regard to case, the trimmed texts the jobs read, a
// missing field, and the date, integer and text forms of a value.
#include <gtest/gtest.h>

#include <string>

#include "dicom/client/RowCursor.h"
#include "platform/runtime/DateTime.h"
#include "tests/client/VectorRowCursor.h"

namespace vistrel {
namespace {

using test::TRowDate;
using test::TVectorRowCursor;

TEST(RowCursor, WalksTheRowsFromTheFirst) {
    TVectorRowCursor rows({"STUDYUID", "IMGNO"}, {{std::string("1.2"), 1}, {std::string("1.3"), 2}});
    rows.First();
    std::string seen;
    for (; !rows.Eof(); rows.Next()) seen += rows.AsString("studyuid") + "/" + rows.AsString("IMGNO") + ";";
    EXPECT_EQ(seen, "1.2/1;1.3/2;");
    rows.Next(); // past the end stays there
    EXPECT_TRUE(rows.Eof());
    rows.First();
    EXPECT_EQ(rows.AsInteger("ImgNo"), 1);

    TVectorRowCursor none({"STUDYUID"}, {});
    none.First();
    EXPECT_TRUE(none.Eof());
}

// FieldText trims what is below 33 (tabs, line ends, blanks, control bytes) at
// both ends and keeps it inside; bytes of 128 and above stay.
TEST(RowCursor, FieldTextIsTrimmedOfCharactersBelow33) {
    const struct {
        std::string Raw, Trimmed;
    } cases[] = {
        {"  1.2.3  ", "1.2.3"},
        {"\t\r\n1.2.3\r\n", "1.2.3"},
        {std::string("\x01\x1f 1.2\x00", 7), "1.2"},
        {"a b", "a b"},
        {"\xc3\xa9 ", "\xc3\xa9"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        TVectorRowCursor rows({"SERIESUID"}, {{c.Raw}});
        rows.First();
        EXPECT_EQ(rows.AsString("SERIESUID"), c.Raw) << "the cursor itself keeps the text";
        EXPECT_EQ(FieldText(rows, "SERIESUID"), c.Trimmed);
    }
}

TEST(RowCursor, AMissingFieldIsNamedInTheError) {
    TVectorRowCursor rows({"IMAGEDATE", "IMGNO"}, {{TRowDate{EncodeDate(2003, 7, 4)}}});
    rows.First();
    EXPECT_TRUE(rows.HasField("imagedate"));
    EXPECT_FALSE(rows.HasField("STUDIESDATE"));
    for (auto read : {+[](const TVectorRowCursor& r) { (void)r.AsString("STUDIESDATE"); },
                      +[](const TVectorRowCursor& r) { (void)r.AsInteger("STUDIESDATE"); },
                      +[](const TVectorRowCursor& r) { (void)r.AsDateTime("STUDIESDATE"); }}) {
        try {
            read(rows);
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), "Field 'STUDIESDATE' not found");
        }
    }
    // a field the row holds no value for is empty in every form
    EXPECT_EQ(rows.AsString("IMGNO"), "");
    EXPECT_EQ(rows.AsInteger("IMGNO"), 0);
    EXPECT_EQ(rows.AsDateTime("IMGNO"), 0.0);
}

TEST(RowCursor, DatesAndTheirOtherForms) {
    const TDateTime day = EncodeDate(2003, 7, 4);
    const TDateTime noon = day + EncodeTime(12, 30, 0, 0);
    TVectorRowCursor rows({"IMAGEDATE", "IMGNO", "IMAGETYPE"},
                          {{TRowDate{day}, std::string(" 12"), std::string("CT")},
                           {TRowDate{noon}, 7, std::string("x")},
                           {TRowDate{EncodeDate(1, 1, 1)}, std::string("12a")}});
    rows.First();
    int year = 0, month = 0, dayOfMonth = 0;
    DecodeDate(rows.AsDateTime("IMAGEDATE"), year, month, dayOfMonth);
    EXPECT_EQ(year * 10000 + month * 100 + dayOfMonth, 20030704);
    EXPECT_EQ(rows.AsString("IMAGEDATE"), "2003-07-04 00:00:00");
    EXPECT_EQ(rows.AsInteger("IMGNO"), 12); // leading blanks are allowed, trailing ones are not
    EXPECT_THROW((void)rows.AsInteger("IMAGEDATE"), EConvertError);
    EXPECT_THROW((void)rows.AsDateTime("IMAGETYPE"), EConvertError);
    rows.Next();
    EXPECT_EQ(rows.AsDateTime("IMAGEDATE"), noon);
    EXPECT_EQ(rows.AsString("IMGNO"), "7");
    EXPECT_THROW((void)rows.AsDateTime("IMGNO"), EConvertError);
    rows.Next();
    DecodeDate(rows.AsDateTime("IMAGEDATE"), year, month, dayOfMonth);
    EXPECT_EQ(year * 10000 + month * 100 + dayOfMonth, 10101);
    EXPECT_THROW((void)rows.AsInteger("IMGNO"), EConvertError);
}

} // namespace
} // namespace vistrel
