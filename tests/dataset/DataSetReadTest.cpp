// Reading data sets from bytes laid out by hand after the DICOM encoding rules
// (PS3.5 sections 7.1 and 7.5; the byte layouts are the oracle), for the cases
// that the pydicom corpus does not reach.
#include <gtest/gtest.h>

#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Little or big endian bytes of elements.
struct TBytes {
    // Must be set before anything is appended, since bytes already in B are not turned round. It
    // acts on tags, lengths and numbers written through U16 and U32, but not on Raw.
    bool Big = false;
    std::string B;

    TBytes& U16(unsigned v) {
        char b[2] = {char(v & 0xFF), char(v >> 8 & 0xFF)};
        if (Big) std::swap(b[0], b[1]);
        B.append(b, 2);
        return *this;
    }
    TBytes& U32(std::uint32_t v) {
        char b[4] = {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
        // Exchanging the outer pair and the inner pair reverses all four bytes.
        if (Big) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
        B.append(b, 4);
        return *this;
    }
    // Appended as it stands in either byte order, so a numeric value has to arrive already in the
    // order of the file, for example from BigBytes or Le16.
    TBytes& Raw(const std::string& s) {
        B += s;
        return *this;
    }
    // A tag is two 16-bit words, each swapped by itself. As one 32-bit number, the group and the
    // element would change places in big endian.
    TBytes& Tag(unsigned g, unsigned e) { return U16(g).U16(e); }
    // explicit VR, short or long header by the VR
    // length -1: the value's size
    TBytes& Ex(unsigned g, unsigned e, const std::string& vr, const std::string& value, std::int64_t length = -1) {
        // These VRs have two reserved bytes and a 4-byte length, which makes a header of 12 bytes.
        // The others have a 2-byte length and a header of 8.
        const bool longForm = vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT" || vr == "UC" ||
                              vr == "UR" || vr == "OD" || vr == "OF" || vr == "OL" || vr == "OV" || vr == "UV" ||
                              vr == "SV";
        Tag(g, e).Raw(vr);
        // The 64-bit parameter keeps -1 apart from 0xFFFFFFFF: the first means the size of the
        // value, the second is positive here and is written as the undefined length. A given
        // length need not match the value, which is how the tests announce 4 GB over a single
        // byte.
        const std::uint32_t n = static_cast<std::uint32_t>(length < 0 ? static_cast<std::int64_t>(value.size()) : length);
        if (longForm)
            U16(0).U32(n);
        else
            U16(n);
        // No padding is added, so a caller that wants an even length puts the blank or zero into
        // the value.
        return Raw(value);
    }
    // implicit VR
    TBytes& Im(unsigned g, unsigned e, const std::string& value, std::int64_t length = -1) {
        return Tag(g, e).U32(static_cast<std::uint32_t>(length < 0 ? static_cast<std::int64_t>(value.size()) : length)).Raw(value);
    }
    // The default is the undefined length, which needs an ItemEnd after the content. An item with
    // a stated length, such as Item(12), is followed directly by its bytes.
    TBytes& Item(std::uint32_t length = 0xFFFFFFFF) { return Tag(0xFFFE, 0xE000).U32(length); }
    TBytes& ItemEnd() { return Tag(0xFFFE, 0xE00D).U32(0); }
    TBytes& SeqEnd() { return Tag(0xFFFE, 0xE0DD).U32(0); }
};

// Makes number values for big endian elements, because Ex passes its value through Raw without
// swapping.
TBytes BigBytes() {
    TBytes b;
    b.Big = true;
    return b;
}

std::string Le16(unsigned v) { return TBytes().U16(v).B; }

// Reads bytes as a data set of the given syntax; the exception text, if any.
std::string Read(TDicomAttributes& list, const std::string& bytes, std::int32_t syntax) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    try {
        ReadData(list, 0, s, syntax, false, false);
    } catch (const Exception& e) {
        // The list belongs to the caller, so whatever was read before the exception can still be
        // examined afterwards.
        return e.Message;
    }
    return "";
}

TEST(DataSetRead, ElementHeadersAndValuesInExplicitLittleEndian) {
    TDicomAttributes a;
    // (0028,0010) US of length 2, then a US of length 3 stops the read: the
    // elements before it are kept, and the stop is reported with its offset
    TBytes b;
    b.Ex(0x0008, 0x0060, "CS", "CT").Ex(0x0028, 0x0010, "US", Le16(512)).Ex(0x0028, 0x0011, "US", "abc").Ex(0x0028, 0x0100, "US", Le16(16));
    // The offset is that of the element's tag: the two elements before it take 8 + 2 bytes each,
    // so the third starts at 20. The good element behind it is not reached, which leaves a count
    // of 2.
    EXPECT_EQ(Read(a, b.B, tsEL), "ReadData:(0028,0011) at offset 20: length 3 is not a multiple of 2,40,17");
    ASSERT_EQ(a.GetCount(), 2);
    EXPECT_EQ(a.GetInteger(0x0028, 0x0010), 512);
    EXPECT_EQ(a.Find(0x0028, 0x0010)->ValueKind, vkInteger);
    EXPECT_EQ(a.Find(0x0028, 0x0011), nullptr);
}

TEST(DataSetRead, FileVRsAgainstTheDictionary) {
    // oracle: the value as the file's bytes hold it
    TDicomAttributes a;
    TBytes b;
    // The text values of 15 and 11 bytes further down have odd lengths. The reader has to take
    // them exactly as announced, or each header that follows would be read one byte off.
    b.Ex(0x0028, 0x0010, "UN", Le16(64))          // UN: 4-byte length, the dictionary's US holds
        .Ex(0x0029, 0x0010, "LO", "VENDOR")          // private creator: LO
        .Ex(0x0029, 0x1010, "SS", Le16(0xFFFE))      // unknown private tag: the file's VR
        .Ex(0x0018, 0x1300, "DS", "12.5")            // a VR of another kind than the dictionary's
        .Ex(0x0018, 0x9920, "UC", "long text value") // newer VRs take the 12-byte header
        .Ex(0x0018, 0x9921, "UR", "http://x/y ")
        .Ex(0x0018, 0x9922, "OD", std::string(16, '\x01'))
        .Ex(0x0018, 0x9923, "UV", std::string(8, '\x02'))
        .Ex(0x0020, 0x000D, "UI", std::string("1.2\0\0", 4));  // text ends at the first zero
    EXPECT_EQ(Read(a, b.B, tsEL), "");
    ASSERT_EQ(a.GetCount(), 9);
    EXPECT_EQ(a.GetInteger(0x0028, 0x0010), 64);
    // The attribute takes the dictionary's VR, not the UN that the file states.
    EXPECT_EQ(a.Find(0x0028, 0x0010)->TypeCode, vrUS);
    EXPECT_EQ(a.Find(0x0029, 0x0010)->TypeCode, vrLO);
    EXPECT_EQ(a.GetString(0x0029, 0x0010), "VENDOR");
    EXPECT_EQ(a.Find(0x0029, 0x1010)->TypeCode, vrSS);
    // The word 0xFFFE read as a signed 16-bit number is 65534 - 65536 = -2.
    EXPECT_EQ(a.GetInteger(0x0029, 0x1010), -2);
    EXPECT_DOUBLE_EQ(a.Find(0x0018, 0x1300)->GetAsFloat(0), 12.5);
    EXPECT_EQ(a.GetString(0x0018, 0x9920), "long text value");
    // The trailing blank of the value is dropped on reading.
    EXPECT_EQ(a.GetString(0x0018, 0x9921), "http://x/y");
    // OD is kept as a binary stream of 16 bytes and not split into two numbers.
    EXPECT_EQ(a.Find(0x0018, 0x9922)->ValueKind, vkBinary);
    EXPECT_EQ(a.Find(0x0018, 0x9922)->GetStream(0)->Size(), 16);
    EXPECT_EQ(a.Find(0x0018, 0x9923)->GetStream(0)->Size(), 8);
    EXPECT_EQ(a.GetString(0x0020, 0x000D), "1.2");
}

TEST(DataSetRead, BigEndianSwapsNumbersAndLengthsFloatsIncluded) {
    TBytes b;
    b.Big = true;
    const std::string fl("\x3F\xC0\x00\x00", 4);  // 1.5f, big endian
    const std::string fd = std::string("\xC0\x04\x00\x00\x00\x00\x00\x00", 8);  // -2.5, big endian
    b.Ex(0x0018, 0x9087, "FD", fd).Ex(0x0028, 0x0010, "US", BigBytes().U16(300).B)
        .Ex(0x0028, 0x0106, "SS", BigBytes().U16(0xFC18).B).Ex(0x0028, 0x9099, "UL", BigBytes().U32(70000).B)
        .Ex(0x0020, 0x5000, "AT", BigBytes().U16(0x0010).U16(0x0020).B).Ex(0x0018, 0x9076, "FL", fl);
    TDicomAttributes a;
    // The elements stand out of tag order, (0020,5000) after group 0028 and a second one of group
    // 0018 at the end. The reader accepts this, and the lookups below still find each of them.
    EXPECT_EQ(Read(a, b.B, tsEB), "");
    EXPECT_DOUBLE_EQ(a.Find(0x0018, 0x9087)->GetAsFloat(0), -2.5);
    EXPECT_EQ(a.GetInteger(0x0028, 0x0010), 300);
    // 0xFC18 is 64536, and as a signed 16-bit number 64536 - 65536 = -1000.
    EXPECT_EQ(a.GetInteger(0x0028, 0x0106), -1000);
    EXPECT_EQ(a.GetInteger(0x0028, 0x9099), 70000);
    // The two words are swapped separately and joined with the group in the upper half.
    EXPECT_EQ(a.GetInteger(0x0020, 0x5000), 0x00100020);
    EXPECT_FLOAT_EQ(static_cast<float>(a.Find(0x0018, 0x9076)->GetAsFloat(0)), 1.5f);
}

TEST(DataSetRead, SequencesAndItems) {
    TBytes b;
    // an empty item and a full one: both kept; a private tag of undefined
    // length is a sequence; UN of undefined length holds implicit items
    b.Ex(0x0008, 0x1140, "SQ", "", 0xFFFFFFFF).Item().ItemEnd().Item().Ex(0x0008, 0x1150, "UI", "1.2.3\0").ItemEnd().SeqEnd();
    // The items inside use Im although the list around them is explicit. A reader that kept to
    // explicit VR here would take the length bytes for a VR.
    b.Ex(0x0009, 0x1001, "UN", "", 0xFFFFFFFF).Item().Im(0x0008, 0x0100, "CODE").Im(0x0008, 0x0104, "MEANING ").ItemEnd().SeqEnd();
    // This element is found only if the reader consumed both sequences exactly up to their last
    // delimiter.
    b.Ex(0x0010, 0x0010, "PN", "AFTER^SEQUENCES");
    TDicomAttributes a;
    EXPECT_EQ(Read(a, b.B, tsEL), "");
    ASSERT_EQ(a.Find(0x0008, 0x1140)->GetCount(), 2);
    // An item without elements still counts as an item, so the positions of the items after it
    // stay as in the file.
    EXPECT_EQ(a.Find(0x0008, 0x1140)->GetItem(0)->GetCount(), 0);
    EXPECT_EQ(a.Find(0x0008, 0x1140)->GetItem(1)->GetString(0x0008, 0x1150), "1.2.3");
    TDicomAttribute* un = a.Find(0x0009, 0x1001);
    ASSERT_EQ(un->ValueKind, vkSequence);
    EXPECT_EQ(un->GetItem(0)->GetString(0x0008, 0x0100), "CODE");
    EXPECT_EQ(un->GetItem(0)->GetString(0x0008, 0x0104), "MEANING");
    EXPECT_EQ(a.GetString(0x0010, 0x0010), "AFTER^SEQUENCES");
}

// Each level opens one sequence holding one item. In implicit VR a level costs 32 bytes, 16 to
// open and 16 to close, so 100000 levels make about 3.2 MB. The loops build this without any
// recursion of their own.
std::string Nested(int levels, bool implicitVR) {
    TBytes b;
    for (int i = 0; i < levels; ++i) {
        if (implicitVR)
            b.Im(0x0040, 0xA730, "", 0xFFFFFFFF);
        else
            b.Ex(0x0040, 0xA730, "SQ", "", 0xFFFFFFFF);
        b.Item();
    }
    // The innermost item is closed first, then the sequence that holds it, and so on outwards.
    for (int i = 0; i < levels; ++i) b.ItemEnd().SeqEnd();
    return b.B;
}

TEST(DataSetRead, NestingDeeperThanTheLimitIsRefused) {
    // DCMTK and GDCM exhaust their stacks on such files
    struct {
        // As many levels as the limit still read, and one more is refused: 10 of 10 passes, 11 of
        // 10 does not.
        int Levels, Limit;
        bool Refused;
    } cases[] = {{200, 256, false}, {257, 256, true}, {100000, 256, true}, {11, 10, true}, {10, 10, false}};
    for (auto c : cases) {
        // The limit is set by a free function and not on the list, so it has to be set for each
        // case before reading.
        SetDicomMaxNestingDepth(c.Limit);
        TDicomAttributes a;
        std::string error = Read(a, Nested(c.Levels, true), tsIL);
        EXPECT_EQ(!error.empty(), c.Refused) << c.Levels << " levels: " << error;
        if (c.Refused) {
            EXPECT_NE(error.find("nested deeper than"), std::string::npos) << error;
        }
    }
    // The last case left the limit at 10, which would carry over into tests that run later in the
    // same process.
    SetDicomMaxNestingDepth(256);
}

TEST(DataSetRead, LengthsBeyondTheStreamAllocateNothing) {
    struct {
        const char* Name;
        std::string Bytes;
        // The complete (0008,0060) element before the damage is the one that stays. The element
        // whose length or header overruns the stream is not added.
        int Kept;
    } cases[] = {
        {"4 GB text", TBytes().Ex(0x0008, 0x0060, "CS", "CT").Ex(0x0008, 0x1030, "UT", "x", 0xFFFFFFF0).B, 1},
        {"4 GB pixel data", TBytes().Ex(0x0008, 0x0060, "CS", "CT").Ex(0x7FE0, 0x0010, "OW", "xx", 0xFFFFFFF0).B, 1},
        {"4 GB fragment", TBytes().Ex(0x0008, 0x0060, "CS", "CT").Ex(0x7FE0, 0x0010, "OB", "", 0xFFFFFFFF).Item(0).Item(0xFFFFFF00).Raw("abcd").B, 1},
        {"cut header", TBytes().Ex(0x0008, 0x0060, "CS", "CT").Raw("\x10\x00\x10").B, 1},
    };
    for (auto& c : cases) {
        TMemoryStream s;
        s.WriteBuffer(c.Bytes.data(), static_cast<std::int64_t>(c.Bytes.size()));
        TDicomDataset d;
        // The load goes through TDicomDataset and not through Read, because the exception's type
        // is checked and Read hands back just its text.
        EXPECT_THROW(d.LoadFromStream(s, false, false), EDicomTruncated) << c.Name;
        EXPECT_EQ(d.Attributes->GetCount(), c.Kept) << c.Name;
    }
}

TEST(DataSetRead, PixelDataFramesAndFragments) {
    // Builds the header of an image with two columns of 8-bit pixels, so a frame is 2 * rows
    // bytes, 4 in these cases. With frames at 0 the Number of Frames element is left out.
    auto image = [](int frames, int rows) {
        TBytes b;
        b.Ex(0x0028, 0x0002, "US", Le16(1));
        // One digit gets a blank to make the length even.
        if (frames > 0) b.Ex(0x0028, 0x0008, "IS", std::to_string(frames) + (frames < 10 ? " " : ""));
        b.Ex(0x0028, 0x0010, "US", Le16(rows)).Ex(0x0028, 0x0011, "US", Le16(2)).Ex(0x0028, 0x0100, "US", Le16(8));
        return b;
    };
    struct {
        const char* Name;
        std::string Bytes;
        std::int32_t Syntax;
        // For the first case 10 bytes hold two whole frames of 4, which is less than the 3
        // announced. The 2 bytes left over make no frame of their own.
        int Values;
    } cases[] = {
        // native: min(Number of Frames, length / frame size)
        {"3 frames announced, 2 present", image(3, 2).Ex(0x7FE0, 0x0010, "OW", std::string(10, 'p')).B, tsEL, 2},
        {"a native frame of 4 bytes stays", image(0, 2).Ex(0x7FE0, 0x0010, "OW", std::string(4, 'p')).B, tsEL, 1},
        // encapsulated: the offset table and items of 4 bytes or less go
        {"offset table and 3 fragments", image(3, 2).Ex(0x7FE0, 0x0010, "OB", "", 0xFFFFFFFF).Item(12).Raw(std::string(12, '\0'))
                                             .Item(14).Raw(std::string(14, 'a')).Item(16).Raw(std::string(16, 'b')).Item(18)
                                             .Raw(std::string(18, 'c')).SeqEnd().B, tsJB, 3},
        {"stops at the pixel data", image(0, 2).Ex(0x7FE0, 0x0010, "OW", "pppp").Tag(0xFFFA, 0xFFFA).U32(0).B, tsEL, 1},
    };
    for (auto& c : cases) {
        TDicomAttributes a;
        EXPECT_EQ(Read(a, c.Bytes, c.Syntax), "") << c.Name;
        TDicomAttribute* pixels = a.Find(0x7FE0, 0x0010);
        ASSERT_NE(pixels, nullptr) << c.Name;
        EXPECT_EQ(pixels->ValueKind, vkPixelData) << c.Name;
        EXPECT_EQ(pixels->GetCount(), c.Values) << c.Name;
        // The pixel data must be the last element, which shows that nothing behind it was read
        // into the list, not even the (FFFA,FFFA) element of the last case.
        EXPECT_EQ(a.GetItem(a.GetCount() - 1), pixels) << c.Name;
    }
}

TEST(DataSetRead, MergeFragments) {
    struct {
        // The small leading items add nothing to the sum: 10 + 200 + 300 gives 500, and 8 + 100 +
        // 200 gives 300.
        std::vector<int> Sizes;
        int Merged;
    } cases[] = {{{0, 100, 200, 300}, 600}, {{0, 10, 200, 300}, 500}, {{8, 100, 200}, 300}};
    for (auto& c : cases) {
        TDicomAttribute pixels(nullptr, 0x7FE0, 0x0010);
        for (int size : c.Sizes)
            pixels.AddValue(std::make_unique<TDicomImageData>(tsJB, std::vector<std::uint8_t>(static_cast<size_t>(size), 7)));
        MergeFragments(pixels);
        ASSERT_EQ(pixels.GetCount(), 1);
        EXPECT_EQ(pixels.GetFrame(0)->Size, c.Merged);
        EXPECT_EQ(pixels.GetFrame(0)->TransferSyntax, tsJB);
    }
}

// Lays out a file: 128 zero bytes, "DICM", the meta group and then the data set. The meta group is
// explicit little endian whatever the encoding of the data set, so only dataSet varies with the
// syntax.
std::string Part10(const std::string& syntaxUID, const std::string& dataSet, bool withGroupLength = true) {
    TBytes meta;
    meta.Ex(0x0002, 0x0001, "OB", std::string("\0\1", 2)).Ex(0x0002, 0x0010, "UI", syntaxUID);
    TBytes file;
    file.Raw(std::string(128, '\0')).Raw("DICM");
    // The group length counts the bytes behind its own element, so the meta elements are built
    // first: 14 for (0002,0001) plus 8 and the UID, which makes 22 for an empty UID. Without this
    // element the reader has to find the end of the group by the tags.
    if (withGroupLength) file.Ex(0x0002, 0x0000, "UL", TBytes().U32(static_cast<std::uint32_t>(meta.B.size())).B);
    return file.Raw(meta.B).Raw(dataSet).B;
}

TEST(DataSetRead, Part10AndBareDataSets) {
    // The same two elements in three encodings. In the bare cases no meta group names the syntax,
    // so the loader has to tell them apart by the bytes themselves.
    const std::string explicitLE = TBytes().Ex(0x0008, 0x0060, "CS", "MR").Ex(0x0010, 0x0010, "PN", "A^B ").B;
    TBytes big;
    big.Big = true;
    const std::string explicitBE = big.Ex(0x0008, 0x0060, "CS", "MR").Ex(0x0010, 0x0010, "PN", "A^B ").B;
    const std::string implicitLE = TBytes().Im(0x0008, 0x0060, "MR").Im(0x0010, 0x0010, "A^B ").B;
    struct {
        const char* Name;
        std::string Bytes;
        // An empty text means that the load must succeed and deliver both values.
        const char* Error;
    } cases[] = {
        {"empty transfer syntax: explicit little endian", Part10("", explicitLE), ""},
        {"meta group without (0002,0000)", Part10("1.2.840.10008.1.2.1", explicitLE, false), ""},
        {"implicit", Part10(std::string("1.2.840.10008.1.2\0", 18), implicitLE), ""},
        {"unknown syntax", Part10("1.2.3\0", explicitLE), "Unknown UID: '1.2.3'"},
        {"bare explicit little endian", explicitLE, ""},
        {"bare explicit big endian", explicitBE, ""},
        {"bare implicit", implicitLE, ""},
    };
    for (auto& c : cases) {
        TMemoryStream s;
        s.WriteBuffer(c.Bytes.data(), static_cast<std::int64_t>(c.Bytes.size()));
        TDicomDataset d;
        std::string error;
        try {
            d.LoadFromStream(s, false, false);
        } catch (const Exception& e) {
            error = e.Message;
        }
        EXPECT_EQ(error, c.Error) << c.Name;
        // After a refused load there are no values to compare.
        if (*c.Error) continue;
        EXPECT_EQ(d.Attributes->GetString(0x0008, 0x0060), "MR") << c.Name;
        EXPECT_EQ(d.Attributes->GetString(0x0010, 0x0010), "A^B") << c.Name;
    }
    // 132 bytes or less, ending before "DICM": a bare data set
    TMemoryStream small;
    // This data set is 8 + 2 + 8 + 4 = 22 bytes long, so there is no position 128 at which "DICM"
    // could stand.
    small.WriteBuffer(implicitLE.data(), static_cast<std::int64_t>(implicitLE.size()));
    EXPECT_FALSE(TDicomDataset::IsPart10(small));
}

TEST(DataSetRead, NetworkMessageLoops) {
    // a command set (group 0000, implicit VR) followed by data-set bytes
    TBytes b;
    b.Im(0x0000, 0x0000, TBytes().U32(38).B).Im(0x0000, 0x0002, "1.2.840.10008.1.1\0").Im(0x0000, 0x0100, Le16(0x0030))
        .Im(0x0000, 0x0800, Le16(0x0101));
    // The length at this point marks where the command set ends and the data set begins.
    const std::size_t commandEnd = b.B.size();
    b.Im(0x0008, 0x0052, "STUDY ").Im(0x7FE0, 0x0010, "pppp").Im(0x0010, 0x0010, "AFTER^PIXELS");
    TMemoryStream s;
    s.WriteBuffer(b.B.data(), static_cast<std::int64_t>(b.B.size()));
    TDicomAttributes command;
    ReadDataPDUCommand(command, 0, s, tsIL);
    EXPECT_EQ(command.GetCount(), 3);  // the group length dropped, the data element not kept
    EXPECT_EQ(command.GetInteger(0x0000, 0x0100), 0x0030);
    EXPECT_EQ(command.GetString(0x0000, 0x0002), "1.2.840.10008.1.1");
    // The loop sees that the command set is over only by reading the first element of another
    // group. That element is consumed whole, 8 header bytes and the 6 of "STUDY ".
    EXPECT_EQ(s.GetPosition(), static_cast<std::int64_t>(commandEnd + 14));
    TDicomAttributes data;
    // The start offset takes the read back over those 14 bytes. Continuing from the current
    // position would lose the "STUDY " element and give a count of 2.
    ReadDataPDUData(data, static_cast<std::int64_t>(commandEnd), s, tsIL);
    EXPECT_EQ(data.GetCount(), 3);  // on past the pixel data
    EXPECT_EQ(data.GetString(0x0010, 0x0010), "AFTER^PIXELS");
}

TEST(DataSetRead, EventsFireInTheReadingThread) {
    struct {
        const char* File;
        bool Threaded;
        // The two-frame RLE file reports its frames when loaded with Threaded set and none without
        // it, while rtdose.dcm reports its 15 frames without it.
        int Frames;
    } cases[] = {{"rtdose.dcm", false, 15}, {"SC_rgb_rle_2frame.dcm", true, 2}, {"SC_rgb_rle_2frame.dcm", false, 0}};
    for (auto& c : cases) {
        TDicomDataset d;
        int frames = 0, elements = 0;
        std::int64_t lastPosition = 0;
        // The handlers write to plain local variables that are read right after LoadFromFile
        // returns, so every event has to be delivered by then.
        d.OnLoadFrame = [&](TObject*) { ++frames; };
        d.OnReadAttribute = [&](TObject* sender, TDicomAttribute*, std::int64_t position) {
            EXPECT_EQ(sender, &d);
            // The positions must rise strictly from one element to the next, and the first must
            // already lie beyond 0.
            EXPECT_GT(position, lastPosition);
            lastPosition = position;
            ++elements;
        };
        d.LoadFromFile(test::PydicomTestFiles() + c.File, false, c.Threaded);
        EXPECT_EQ(frames, c.Frames) << c.File;
        EXPECT_GT(elements, 20) << c.File;
    }
}

TEST(DataSetRead, SignedLutDescriptorKeepsItsCountAndBitsUnsigned) {
    // implicit VR, Pixel Representation 1: a descriptor of 40000 entries, first mapped
    // -1024, 16 bits; only the first mapped value takes the sign of the pixels
    TDicomAttributes list;
    // (0028,0103) stands before the descriptor, so the sign of the pixels is known by the time the
    // descriptor is read. The first mapped value is stored as 64512, which is -1024 + 65536.
    const std::string bytes =
        TBytes().Im(0x0028, 0x0103, Le16(1)).Im(0x0028, 0x3002, Le16(40000) + Le16(64512) + Le16(16)).B;
    ASSERT_EQ(Read(list, bytes, tsIL), "");
    const TDicomAttribute* d = list.Find(0x0028, 0x3002);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->GetCount(), 3);
    // Taken as a signed word, the count would come out as 40000 - 65536 = -25536.
    EXPECT_EQ(d->GetAsInteger(0), 40000);
    EXPECT_EQ(d->GetAsInteger(1), -1024);
    EXPECT_EQ(d->GetAsInteger(2), 16);
}

} // namespace
} // namespace vistrel
