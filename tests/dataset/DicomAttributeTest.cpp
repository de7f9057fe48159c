// One element: kinds, typed getters and setters, text conversion after
// reading, lossless write-back, deep copies, and the binary value stream.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/OBStream.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

using namespace vistrel;

namespace {

// Type code and kind come from the dictionary entry of the tag here, while Read below sets the
// type code by hand and so can try types without looking for a tag that has them.
std::unique_ptr<TDicomAttribute> Tag(uint16_t group, uint16_t element) {
    return TDicomAttribute::CreateTag(nullptr, group, element);
}

// An element of a type code as the reader makes it, with a text block read.
std::unique_ptr<TDicomAttribute> Read(TDicomTypeCode type, std::string_view block) {
    // The type code has to be in place before AddTextValues, because it decides how the block is
    // split and converted. Group 0009 is a private one, so no standard tag's meaning gets in the
    // way.
    auto a = std::make_unique<TDicomAttribute>(nullptr);
    a->Group = 0x0009;
    a->Element = 0x1010;
    a->TypeCode = type;
    a->AddTextValues(block);
    return a;
}

// Only Exception and its descendants are caught; anything else leaves the test as an error. When
// nothing is thrown the marker text comes back, so a missing exception shows up as a plain text
// mismatch.
std::string Thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "(no exception)";
}

// A TDateTime counts days, with the time as a fraction, so equal times reached by different
// arithmetic can differ in the last bits. Rounding to whole milliseconds makes them comparable:
// 0.5 becomes 43200000.
int64_t Ms(TDateTime v) { return Round(v * MSecsPerDay); }

// The viewer's date and time forms, restored afterwards.
class DicomAttributeFormats : public ::testing::Test {
protected:
    // GetAsString formats dates and times by these shared settings, so expected texts such as
    // 07/03/2005 hold only with them in force. TearDown also runs after a fatal assertion, which
    // keeps the forms from leaking into later tests.
    void SetUp() override {
        saved_ = FormatSettings();
        FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        FormatSettings().DateSeparator = '/';
        FormatSettings().LongTimeFormat = "hh:nn:ss";
        FormatSettings().TimeSeparator = ':';
    }
    void TearDown() override { FormatSettings() = saved_; }
    TFormatSettings saved_;
};

} // namespace

// The table is indexed by the numeric type code, so its rows must stay in the order of the codes.
// A row missing at the end would not fail to compile; it would silently be the enumeration's zero
// value.
TEST(DicomAttributeKind, EveryTypeCodeMapsToItsKind) {
    // oracle: the kind table of the data model, typed by hand
    const TDicomValueKind expected[DicomTypeCount] = {
        vkBinary,   // UNKNOWN
        vkInteger,  // UL
        vkString,   // UI
        vkInteger,  // US
        vkString,   // AE
        vkInteger,  // AT
        vkString,   // LO
        vkString,   // SH
        vkBinary,   // OB
        vkString,   // CS
        vkSequence, // SQ
        vkDateTime, // DA
        vkTime,     // TM
        vkString,   // ST
        vkString,   // PN
        vkInteger,  // IS
        vkDouble,   // DS
        vkString,   // AS
        vkString,   // LT
        vkInteger,  // SL
        vkDouble,   // FD
        vkInteger,  // US_SS
        vkBinary,   // OW_OB
        vkSmallInt, // SS
        vkBinary,   // OW
        vkString,   // NONE
        vkSingle,   // FL
        vkString,   // UT
        vkDateTime, // DT
    };
    for (TDicomTypeCode code = 0; code < DicomTypeCount; ++code)
        EXPECT_EQ(DicomValueKindOf(code, 0x0009, 0x1010), expected[code]) << DicomTypeNames[code];
    // The pixel data tag overrides the table for the binary types only: the same vrOW is vkBinary
    // on 0009:1010 but vkPixelData here, while vrUS stays an integer.
    for (TDicomTypeCode code : {vrUNKNOWN, vrOB, vrOW_OB, vrOW})
        EXPECT_EQ(DicomValueKindOf(code, 0x7FE0, 0x0010), vkPixelData) << DicomTypeNames[code];
    EXPECT_EQ(DicomValueKindOf(vrUS, 0x7FE0, 0x0010), vkInteger);
    // A code beyond the table counts as text instead of raising.
    EXPECT_EQ(DicomValueKindOf(99, 0x0009, 0x1010), vkString);
}

TEST(DicomAttributeKind, CreateTagTakesTheDictionaryEntry) {
    // Besides ordinary entries, the cases cover two fallbacks: 7FE1:0010 comes out as an unknown
    // binary item, and element 0000 is an unsigned long group length even in the private group
    // 0009. A null name means the name is not checked.
    struct Case { uint16_t g, e; TDicomTypeCode type; TDicomValueKind kind; const char* name; const char* vr; } cases[] = {
        {0x0010, 0x0010, vrPN, vkString, "PatientName", "PN"},
        {0x7FE0, 0x0010, vrOW_OB, vkPixelData, "PixelData", "OW_OB"},
        {0x0008, 0x1140, vrSQ, vkSequence, "ReferencedImageSequence", "SQ"},
        {0x7FE1, 0x0010, vrUNKNOWN, vkBinary, "Unknow Item", "UNKNOWN"},
        {0x0009, 0x0000, vrUL, vkInteger, "Group Length Item", "UL"},
        {0x0008, 0x0000, vrUL, vkInteger, nullptr, "UL"},
    };
    for (const auto& c : cases) {
        auto a = Tag(c.g, c.e);
        EXPECT_EQ(a->TypeCode, c.type);
        EXPECT_EQ(a->ValueKind, c.kind);
        EXPECT_EQ(a->GetVRName(), c.vr);
        if (c.name) {
            EXPECT_EQ(a->GetName(), c.name);
        }
        EXPECT_EQ(a->GetCount(), 0);
    }
    EXPECT_EQ(Tag(0x0008, 0x0008)->GetVM(), "2-n");
    TDicomAttribute read(nullptr);  // as the reader makes it: empty, then the tag
    EXPECT_EQ(read.Tag(), 0u);
    // SetTag on an empty attribute must fill in type code and kind from the dictionary just as
    // CreateTag does.
    read.SetTag(0x0020, 0x0013);
    EXPECT_EQ(read.TypeCode, vrIS);
    EXPECT_EQ(read.ValueKind, vkInteger);
    EXPECT_EQ(read.GetName(), "InstanceNumber");
}

// Columns after the input text give the result of setting that text, then -7, -12.75 and a date.
// Integer kinds cut the fraction off towards zero, so -12.75 becomes -12 and not -13, while text
// and floating kinds show six decimals.
TEST_F(DicomAttributeFormats, SetterMatrixOverEveryKind) {
    // oracle: the setter rules of the data model; each cell is value 0's
    // GetAsString afterwards, or the exception text
    struct Row {
        uint16_t g, e;
        std::string text;  // input of SetAsString
        const char* fromString;
        const char* fromInteger;
        const char* fromFloat;
        const char* fromDateTime;
    } rows[] = {
        {0x0010, 0x0010, "12", "12", "-7", "-12.750000", "Datetime can not assign to the tag"},
        {0x0028, 0x0010, "12", "12", "-7", "-12", "Datetime can not assign to the tag"},
        {0x0020, 0x0013, "12", "12", "-7", "-12", "Datetime can not assign to the tag"},
        {0x0028, 0x6114, "12", "12.000000", "-7.000000", "-12.750000", "Datetime can not assign to the tag"},
        {0x0028, 0x0030, "12", "12.000000", "-7.000000", "-12.750000", "Datetime can not assign to the tag"},
        {0x0028, 0x1041, "12", "12", "-7", "-12", "Datetime can not assign to the tag"},
        {0x0008, 0x0020, "07/03/2005", "07/03/2005", "Integer can not assign to the tag==>0008:0020",
         "Float can not assign to the tag", "07/03/2005"},
        {0x0008, 0x0030, "14:30:15", "14:30:15", "Integer can not assign to the tag==>0008:0030",
         "Float can not assign to the tag", "12:00:00"},
        {0x0008, 0x1140, "12", "AnsiString can not assign to the tag", "Integer can not assign to the tag==>0008:1140",
         "Float can not assign to the tag", "Datetime can not assign to the tag"},
        {0x7FE1, 0x0010, "12", "AnsiString can not assign to the tag", "Integer can not assign to the tag==>7FE1:0010",
         "Float can not assign to the tag", "Datetime can not assign to the tag"},
        {0x7FE0, 0x0010, "12", "AnsiString can not assign to the tag", "Integer can not assign to the tag==>7FE0:0010",
         "Float can not assign to the tag", "Datetime can not assign to the tag"},
    };
    for (const auto& r : rows) {
        // Each cell gets a fresh attribute, so a refused or earlier value cannot colour the next
        // one. Returning the exception text in place of the value lets one comparison cover both
        // outcomes.
        auto cell = [&](const std::function<void(TDicomAttribute&)>& set) {
            auto a = Tag(r.g, r.e);
            try {
                set(*a);
            } catch (const Exception& e) {
                return e.Message;
            }
            return a->GetAsString(0);
        };
        SCOPED_TRACE(IntToHex(r.g, 4) + ":" + IntToHex(r.e, 4));
        EXPECT_EQ(cell([&](TDicomAttribute& a) { a.SetAsString(0, r.text); }), r.fromString);
        EXPECT_EQ(cell([](TDicomAttribute& a) { a.SetAsInteger(0, -7); }), r.fromInteger);
        EXPECT_EQ(cell([](TDicomAttribute& a) { a.SetAsFloat(0, -12.75); }), r.fromFloat);
        // 38418.5 is noon on 7 March 2005, and 0.5 is noon with no date for the time row. The test
        // on element 0030 also matches 0028:0030, which does no harm because that row refuses any
        // date.
        EXPECT_EQ(cell([&](TDicomAttribute& a) { a.SetAsDateTime(0, r.e == 0x0030 ? 0.5 : 38418.5); }), r.fromDateTime);
    }
}

TEST_F(DicomAttributeFormats, GetterMatrixOverEveryKind) {
    // oracle: the getter rules of the data model
    struct Row {
        const char* what;
        std::function<std::unique_ptr<TDicomAttribute>()> make;
        const char* asString;
        int asInteger;
        double asFloat;
        double asDateTime;
    };
    // Gives back a factory, not an attribute, so nothing is built until the loop runs it. The
    // capture is by copy because the setter passed in is a temporary that is gone once the table
    // has been filled.
    auto with = [](uint16_t g, uint16_t e, const std::function<void(TDicomAttribute&)>& set) {
        return [=] {
            auto a = Tag(g, e);
            set(*a);
            return a;
        };
    };
    // Text is converted on reading: " 12 " keeps its blanks as text yet counts as 12, and "-12.75"
    // is no integer and gives 0, where a stored -12.75 gives -12. Dates have no numeric reading,
    // and sequences, streams and frames answer with a description, the last two with their size in
    // bytes.
    std::vector<Row> rows = {
        {"text number", with(0x0010, 0x0010, [](auto& a) { a.AddString(" 12 "); }), " 12 ", 12, 12, 0},
        {"text decimal", with(0x0010, 0x0010, [](auto& a) { a.AddString("-12.75"); }), "-12.75", 0, -12.75, 0},
        {"integer", with(0x0028, 0x0010, [](auto& a) { a.AddInteger(-7); }), "-7", -7, -7, 0},
        {"small int", with(0x0028, 0x1041, [](auto& a) { a.AddSmallInt(-1000); }), "-1000", -1000, -1000, 0},
        {"single", with(0x0028, 0x6114, [](auto& a) { a.AddSingle(-12.75f); }), "-12.750000", -12, -12.75, 0},
        {"double", with(0x0018, 0x6028, [](auto& a) { a.AddDouble(-12.75); }), "-12.750000", -12, -12.75, 0},
        {"date", with(0x0008, 0x0020, [](auto& a) { a.AddDateTime(38418.5); }), "07/03/2005", 0, 0, 38418.5},
        {"time", with(0x0008, 0x0030, [](auto& a) { a.AddTime(0.5); }), "12:00:00", 0, 0, 0.5},
        {"sequence", with(0x0008, 0x1140, [](auto& a) { a.AddValue(std::make_unique<TDicomAttributes>()); }),
         "Sequence Data", 0, 0, 0},
        {"binary", with(0x7FE1, 0x0010, [](auto& a) {
             auto s = std::make_unique<TOBStream>();
             s->WriteBuffer("abcde", 5);
             a.AddValue(std::move(s));
         }), "OB/OW Data 5Byte", 0, 0, 0},
        {"frame", with(0x7FE0, 0x0010, [](auto& a) {
             a.AddValue(std::make_unique<TDicomImageData>(8193, std::vector<uint8_t>(1024)));
         }), "Pixel Data 1024Byte", 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto a = r.make();
        EXPECT_EQ(a->GetAsString(0), r.asString);
        EXPECT_EQ(a->GetAsInteger(0), r.asInteger);
        // Exact comparison is sound here because -12.75 has a finite binary form, even in single
        // precision.
        EXPECT_EQ(a->GetAsFloat(0), r.asFloat);
        EXPECT_EQ(a->GetAsDateTime(0), r.asDateTime);
        // out of range never raises
        EXPECT_EQ(a->GetAsString(1), "");
        EXPECT_EQ(a->GetAsInteger(-1), 0);
        EXPECT_EQ(a->GetAsFloat(5), 0);
        EXPECT_EQ(a->GetAsDateTime(5), 0);
    }
}

TEST(DicomAttributeValues, ObjectAccessorsCheckKindAndIndex) {
    auto sq = Tag(0x0008, 0x1140);
    auto item = std::make_unique<TDicomAttributes>();
    // Plain pointers are kept before ownership moves into the attribute, so the checks can prove
    // identity and order. Inserting at 0 shifts the two earlier items up, which puts second at
    // index 2.
    TDicomAttributes* second = item.get();
    sq->AddValue(std::make_unique<TDicomAttributes>());
    sq->AddValue(std::move(item));
    auto first = std::make_unique<TDicomAttributes>();
    TDicomAttributes* inserted = first.get();
    sq->InsertItem(0, std::move(first));
    EXPECT_EQ(sq->GetCount(), 3);
    EXPECT_EQ(sq->GetItem(0), inserted);
    EXPECT_EQ(sq->GetItem(2), second);
    EXPECT_EQ(sq->GetItem(3), nullptr);
    EXPECT_EQ(sq->GetItem(-1), nullptr);
    // Asking for the wrong sort of object gives null, just as a bad index does. Adding is
    // stricter: an insert beyond the end or a value of another kind throws.
    EXPECT_EQ(sq->GetStream(0), nullptr);
    EXPECT_THROW(sq->InsertItem(5, std::make_unique<TDicomAttributes>()), EDicomAttributeError);

    auto ob = Tag(0x7FE1, 0x0010);
    EXPECT_EQ(ob->GetStream(0), nullptr);  // no values
    ob->AddValue(std::make_unique<TOBStream>());
    EXPECT_NE(ob->GetStream(0), nullptr);
    EXPECT_EQ(ob->GetStream(1), nullptr);
    EXPECT_EQ(ob->GetItem(0), nullptr);
    // a value of another kind is refused
    EXPECT_THROW(ob->AddString("x"), EDicomAttributeError);
    // The refused text must leave the list as it was, with just the stream in it.
    EXPECT_EQ(ob->GetCount(), 1);
}

TEST(DicomAttributeValues, EnsureValueGrowsBoundedAndNeverCrashes) {
    auto us = Tag(0x0028, 0x0010);
    // Writing beyond the end fills the gap with zero values: index 100000 on an empty element
    // makes 100001 values, of which just the last is 5.
    us->SetAsInteger(100000, 5);
    EXPECT_EQ(us->GetCount(), 100001);
    EXPECT_EQ(us->GetAsInteger(100000), 5);
    EXPECT_EQ(us->GetAsInteger(99999), 0);
    for (int index : {1000000000, -1}) {
        auto pn = Tag(0x0010, 0x0010);
        EXPECT_THROW(pn->SetAsString(index, "X"), EDicomAttributeError) << index;
        EXPECT_THROW(pn->SetAsInteger(index, 1), EDicomAttributeError) << index;
        // A count of 0 after both refusals shows that the index is checked before the list grows.
        EXPECT_EQ(pn->GetCount(), 0);
    }
    // a million missing values are refused in one step, not allocated
    auto ds = Tag(0x0028, 0x0030);
    // The limit on growth therefore lies above the 100000 accepted earlier and at or below this
    // index.
    EXPECT_EQ(Thrown([&] { ds->SetAsFloat(1000000, 1); }), "Value index 1000000 out of range");
    EXPECT_EQ(ds->GetCount(), 0);
    // EnsureValue makes zero values of the kind
    auto pn = Tag(0x0010, 0x0010);
    pn->SetAsString(2, "C");
    EXPECT_EQ(pn->GetCount(), 3);
    EXPECT_EQ(pn->GetAsString(0), "");
    // A sequence has no zero value to fill in, so EnsureValue refuses it, with the message of the
    // text setter although no text is involved.
    EXPECT_EQ(Thrown([] { Tag(0x0008, 0x1140)->EnsureValue(0); }), "AnsiString can not assign to the tag");
}

TEST(DicomAttributeValues, PartEdgeCases) {
    // an empty text deletes a text value
    auto pn = Tag(0x0010, 0x0010);
    pn->SetAsString(0, "DOE^JOHN");
    // The value is removed, not blanked, so the count drops to 0. This differs from empty pieces
    // found on reading, which stay as values.
    pn->SetAsString(0, "");
    EXPECT_EQ(pn->GetCount(), 0);
    // an empty text changes no typed value
    auto us = Tag(0x0028, 0x0010);
    us->SetAsInteger(0, 512);
    us->SetAsString(0, "");
    EXPECT_EQ(us->GetAsInteger(0), 512);
    // non-numeric text into an integer lets the platform's conversion error through
    EXPECT_THROW(us->SetAsString(0, "abc"), EConvertError);
    // The failed conversion must not disturb the stored value.
    EXPECT_EQ(us->GetAsInteger(0), 512);
    // SS -1000 keeps its value and its text
    auto ss = Tag(0x0028, 0x1041);
    ss->SetAsInteger(0, -1000);
    EXPECT_EQ(ss->ValueToDicomText(0), "-1000");
    // 70000 does not fit 16 bits; the low 16 bits are kept, 70000 - 65536 = 4464, and no error is
    // raised.
    ss->SetAsInteger(0, 70000);  // truncated to 16 bits
    EXPECT_EQ(ss->GetAsInteger(0), 70000 - 65536);
    // a setter refused on a typed kind keeps the value EnsureValue made
    auto da = Tag(0x0008, 0x0020);
    // The list grows to hold index 1 before the integer is refused, so two zero dates remain after
    // the exception. An index out of range, by contrast, adds nothing.
    EXPECT_THROW(da->SetAsInteger(1, 3), EDicomAttributeError);
    EXPECT_EQ(da->GetCount(), 2);
}

// A backslash separates values of most types, so two of them alone make three empty values. Dates
// are split by their form: sixteen digits are two dates, a hyphen may stand between them, and
// neither the dotted form nor trailing blanks add a value. Numbers lose their padding when
// converted, while the blank at the end of "LOCALIZER " is kept.
TEST(DicomAttributeRead, TextBlocksAreSplitAndConverted) {
    // oracle: the splitting and conversion rules (every piece a value, empty ones
    // too); "count" values, value 0 and the last
    struct Case {
        TDicomTypeCode type;
        std::string block;
        int count;
        TDicomValueKind kind;
        std::string first, last;  // GetAsString of value 0 and of the last value
    } cases[] = {
        {vrIS, "  12 ", 1, vkInteger, "12", "12"},
        {vrDS, "1.5\\-2.25 ", 2, vkDouble, "1.500000", "-2.250000"},
        {vrPN, "A\\\\B", 3, vkString, "A", "B"},
        {vrPN, "A\\", 2, vkString, "A", ""},
        {vrCS, "LOCALIZER ", 1, vkString, "LOCALIZER ", "LOCALIZER "},
        {vrDA, "2005030720050308", 2, vkDateTime, "07/03/2005", "08/03/2005"},
        {vrDA, "20050307-20050308", 2, vkDateTime, "07/03/2005", "08/03/2005"},
        {vrDA, "1997.04.24", 1, vkDateTime, "24/04/1997", "24/04/1997"},
        {vrDA, "19970424        ", 1, vkDateTime, "24/04/1997", "24/04/1997"},
        {vrTM, "143015.123456", 1, vkTime, "14:30:15", "14:30:15"},
        {vrDT, "20050307143015.1+0100", 1, vkDateTime, "07/03/2005", "07/03/2005"},
        {vrIS, "\\\\", 3, vkInteger, "", ""},
        {vrDS, "\\", 2, vkDouble, "", ""},
    };
    // Without the fixture, the forms are saved and put back by hand. The loop uses EXPECT and not
    // ASSERT, because a fatal failure would return before the line that restores them.
    TFormatSettings saved = FormatSettings();
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    FormatSettings().DateSeparator = '/';
    FormatSettings().LongTimeFormat = "hh:nn:ss";
    for (const auto& c : cases) {
        auto a = Read(c.type, c.block);
        EXPECT_EQ(a->GetCount(), c.count) << c.block;
        EXPECT_EQ(a->ValueKind, c.kind) << c.block;
        EXPECT_EQ(a->GetAsString(0), c.first) << c.block;
        EXPECT_EQ(a->GetAsString(c.count - 1), c.last) << c.block;
    }
    FormatSettings() = saved;
    // Digits past the millisecond are dropped, so .123456 gives 123. The digits are a decimal
    // fraction and not a count: .09 in the third case is 90 milliseconds. Colons between the parts
    // are accepted, and missing seconds read as 0.
    EXPECT_EQ(Ms(Read(vrTM, "14:30:15.123456")->GetAsDateTime(0)), Ms(EncodeTime(14, 30, 15, 123)));
    EXPECT_EQ(Ms(Read(vrTM, "1430")->GetAsDateTime(0)), Ms(EncodeTime(14, 30, 0, 0)));
    EXPECT_EQ(Ms(Read(vrTM, "093829.09")->GetAsDateTime(0)), Ms(EncodeTime(9, 38, 29, 90)));
    EXPECT_EQ(Read(vrDS, "1.5")->GetAsFloat(0), 1.5);
}

TEST(DicomAttributeRead, UnchangedValuesAreWrittenBackAsRead) {
    // oracle: the bytes of the file; unreadable texts read 0 and show as read
    struct Case { TDicomTypeCode type; std::string block; double number; } cases[] = {
        {vrDS, "-77.2040634155", -77.2040634155},   // CT_small.dcm Slice Location
        {vrDS, "0.3515625\\0.3515625 ", 0.3515625},
        {vrIS, "1A", 0},
        {vrIS, " 12 ", 12},
        {vrDA, "20051301", 0},
        {vrDA, "00000000", 0},
        {vrTM, "14", 0.5 + 1.0 / 12},
        {vrTM, "25", 0},
        {vrTM, "143015.123456 ", 0},
        {vrDT, "20050307143015.123456+0100", 0},
        {vrDS, "1e400", 0},
        {vrDS, std::string("1.5\0", 4), 1.5},
        {vrIS, std::string("1\0" "2", 3), 0},
    };
    for (const auto& c : cases) {
        auto a = Read(c.type, c.block);
        EXPECT_EQ(a->GetDicomText(), c.block) << c.block;
        // The number column counts for DS and IS only; in the date and time rows it is not
        // compared.
        if (c.type == vrDS || c.type == vrIS) {
            EXPECT_EQ(a->GetAsFloat(0), c.number) << c.block;
        }
    }
    auto da = Read(vrDA, "20051301");
    EXPECT_EQ(da->GetAsDateTime(0), 0);
    // A value of 0 alone would hide the bad month 13, so the text as read is shown in its place.
    EXPECT_EQ(da->GetAsString(0), "20051301");
    EXPECT_EQ(Read(vrTM, "25")->GetAsString(0), "25");
    EXPECT_EQ(Read(vrIS, "1A")->GetAsString(0), "1A");
    EXPECT_NEAR(Read(vrTM, "14")->GetAsDateTime(0), 14.0 / 24, 1e-12);

    // a value changed by a setter is written in the DICOM form; the others stay
    auto ds = Read(vrDS, "-77.2040634155\\0.3515625");
    // Setting even the same number drops the text as read. 0.3515625 is then written with six
    // decimals as 0.351563, while the untouched first value keeps all its digits until it is set
    // as well.
    ds->SetAsFloat(1, 0.3515625);
    EXPECT_EQ(ds->GetDicomText(), "-77.2040634155\\0.351563");
    ds->SetAsFloat(0, ds->GetAsFloat(0));
    EXPECT_EQ(ds->GetDicomText(), "-77.204063\\0.351563");
    auto tm = Read(vrTM, "143015.123456");
    // Reading kept milliseconds only, so a value passed through getter and setter comes back with
    // 123000 where the file had 123456.
    tm->SetAsDateTime(0, tm->GetAsDateTime(0));
    EXPECT_EQ(tm->GetDicomText(), "143015.123000");
    auto da2 = Read(vrDA, "20050307\\20050308");  // "\" is no DA separator: one unreadable value
    EXPECT_EQ(da2->GetCount(), 1);
    EXPECT_EQ(da2->GetDicomText(), "20050307\\20050308");
    auto dates = Read(vrDA, "20050307-20050308");
    // 38420 is 9 March 2005. The first date and the hyphen between the two must survive the change
    // to the second.
    dates->SetAsDateTime(1, 38420);
    EXPECT_EQ(dates->GetDicomText(), "20050307-20050309");
}

TEST(DicomAttributeCopy, AssignIsDeep) {
    auto sq = Tag(0x0008, 0x1140);
    auto item = std::make_unique<TDicomAttributes>();
    item->SetString(0x0008, 0x1155, "1.2.3");
    sq->AddValue(std::move(item));
    auto sqCopy = std::make_unique<TDicomAttribute>(nullptr);
    sqCopy->Assign(*sq);
    ASSERT_NE(sqCopy->GetItem(0), nullptr);
    EXPECT_NE(sqCopy->GetItem(0), sq->GetItem(0));
    EXPECT_EQ(sqCopy->GetItem(0)->GetString(0x0008, 0x1155), "1.2.3");
    // Changing the source after the copy is the real proof of depth: a shared item would now show
    // "9" in both.
    sq->GetItem(0)->SetString(0x0008, 0x1155, "9");
    EXPECT_EQ(sqCopy->GetItem(0)->GetString(0x0008, 0x1155), "1.2.3");

    auto ob = Tag(0x7FE1, 0x0010);
    auto s = std::make_unique<TOBStream>();
    s->WriteBuffer("abc", 3);
    ob->AddValue(std::move(s));
    TDicomAttribute obCopy(nullptr);
    obCopy.Assign(*ob);
    // The same check for a stream, by overwriting a byte in the source's memory.
    ob->GetStream(0)->Memory()[0] = 'x';
    ASSERT_EQ(obCopy.GetStream(0)->Size(), 3);
    EXPECT_EQ(std::memcmp(obCopy.GetStream(0)->Memory(), "abc", 3), 0);

    // texts, empty ones included, and the texts as read survive
    auto pn = Read(vrPN, "A\\");
    TDicomAttribute pnCopy(nullptr);
    pnCopy.Assign(*pn);
    // The empty piece after the backslash is a value of its own and must not be lost in copying.
    EXPECT_EQ(pnCopy.GetCount(), 2);
    auto ds = Read(vrDS, "-77.2040634155");
    TDicomAttribute dsCopy(nullptr);
    dsCopy.Assign(*ds);
    // Had only the number been copied, this would read -77.204063; the text as read has to travel
    // with it.
    EXPECT_EQ(dsCopy.GetDicomText(), "-77.2040634155");
    EXPECT_EQ(dsCopy.TypeCode, vrDS);

    auto px = Tag(0x7FE0, 0x0010);
    px->AddValue(std::make_unique<TDicomImageData>(8193, std::vector<uint8_t>(16)));
    TDicomAttribute pxCopy(nullptr);
    pxCopy.Assign(*px);
    EXPECT_EQ(pxCopy.ValueKind, vkPixelData);
    // Pixel data is the exception to the deep copy: tag and kind are carried over but the frames
    // are not, so the copy starts with none.
    EXPECT_EQ(pxCopy.GetCount(), 0);
    EXPECT_EQ(pxCopy.Tag(), 0x7FE00010u);
}

TEST(OBStream, CapacityMovesInStepsOf32) {
    // oracle: the 32-byte rounding rule
    struct Case { int64_t size; int64_t capacity; } cases[] = {{1, 32}, {32, 32}, {33, 64}, {100, 128}, {0, 0}};
    // Capacity is the size rounded up to a multiple of 32: 33 needs 64 and 100 needs 128, while an
    // exact 32 gets no spare step and 0 reserves nothing.
    for (const auto& c : cases) {
        TOBStream s;
        s.SetSize(c.size);
        EXPECT_EQ(s.Capacity(), c.capacity) << c.size;
    }
    TOBStream s;
    s.WriteBuffer("0123456789", 10);
    EXPECT_EQ(s.Capacity(), 32);
    s.SetSize(0);  // a capacity of 0 frees the memory
    EXPECT_EQ(s.Capacity(), 0);

    auto block = std::make_unique<uint8_t[]>(5);
    std::memcpy(block.get(), "hello", 5);
    // The stream takes over the block, so the bytes must be written before the move. The length is
    // passed separately because the pointer does not carry it.
    auto on = TOBStream::CreateOnBuffer(std::move(block), 5);
    ASSERT_EQ(on->Size(), 5);
    EXPECT_EQ(std::memcmp(on->Memory(), "hello", 5), 0);
}

TEST(OBStream, OutOfMemoryGivesTheStreamsText) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer aborts on impossible allocations";
#else
    TOBStream s;
    s.WriteBuffer("abc", 3);
    // 1 << 62 is 4611686018427387904 bytes, which no allocation can satisfy. The message names
    // both the wanted and the present size, and the stream must keep its 3 bytes after the
    // failure.
    EXPECT_EQ(Thrown([&] { s.SetSize(int64_t{1} << 62); }),
              "TOBStream--New Size=4611686018427387904,Old Size=3.");
    EXPECT_EQ(s.Size(), 3);
#endif
}
