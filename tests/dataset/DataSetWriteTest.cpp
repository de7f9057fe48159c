// Writing data sets: the bytes of element headers, values, sequences and
// pixel data. Oracle: the element layouts of the DICOM standard (PS3.5 7.1,
// 7.5, A.4) written out by hand, and for nested items the bytes actually
// written against the lengths announced.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// Builds attribute lists in memory, writes them out and compares the result with byte strings laid
// out by hand. A list usually goes through Write, which returns the output as a string; the
// sequence test drives a TDicomStream itself to switch on undefined lengths. The image tests
// compare the tail of the output, where the pixel data stands. The last test has no fixed bytes:
// it fills lists at random, sets their group lengths, writes them and reads them back, and checks
// the announced length and the number of elements.
std::string Bytes(TMemoryStream& s) { return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())); }

// With frameIndex at -1 all frames are written; an index such as 1 writes that frame alone.
std::string Write(TDicomAttributes& list, std::int32_t syntax, int frameIndex = -1) {
    TMemoryStream s;
    WriteToStream(list, s, syntax, 100, false, frameIndex);
    return Bytes(s);
}

// FindOrAdd returns the existing element when the tag is already there, so the old values are
// cleared first. Otherwise a second call for the same tag, as Fill makes, would add to them.
void SetText(TDicomAttributes& list, std::uint16_t g, std::uint16_t e, const std::string& text) {
    TDicomAttribute* a = list.FindOrAdd(g, e);
    a->ClearValues();
    a->AddTextValues(text);
}

// The length is passed because the literals contain zero bytes, at which a plain conversion to
// std::string would stop. The literals are also split after hex escapes: in "\x00DA" the letters D
// and A would be read as further hex digits.
std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

TEST(DataSetWrite, ElementLayouts) {
    struct {
        const char* Name;
        std::uint16_t Group, Element;
        const char* Text;
        std::int32_t Syntax;
        // The size given to S counts the whole element. For the DA case that is 4 bytes of tag, 2
        // of VR, 2 of length and 0x12 = 18 of value, together 26.
        std::string Expected;
    } cases[] = {
        {"DA with two values: 17 bytes and a blank", 0x0008, 0x0020, "20050307-20050308", tsEL,
         S("\x08\x00\x20\x00" "DA\x12\x00" "20050307-20050308 ", 26)},
        {"UI of 5 characters: a zero pad", 0x0008, 0x0016, "1.2.3", tsEL, S("\x08\x00\x16\x00" "UI\x06\x00" "1.2.3\0", 14)},
        {"TM as read: the text comes back as it was", 0x0008, 0x0030, "101500\\101501", tsIL,
         S("\x08\x00\x30\x00\x0E\x00\x00\x00" "101500\\101501 ", 22)},
        {"implicit: 4-byte length", 0x0010, 0x0010, "DOE^J", tsIL, S("\x10\x00\x10\x00\x06\x00\x00\x00" "DOE^J ", 14)},
        {"UT: long header", 0x0040, 0xA160, "note", tsEL, S("\x40\x00\x60\xA1" "UT\0\0\x04\0\0\0" "note", 16)},
    };
    for (auto& c : cases) {
        TDicomAttributes list;
        SetText(list, c.Group, c.Element, c.Text);
        EXPECT_EQ(Write(list, c.Syntax), c.Expected) << c.Name;
    }
    // typed times are written hhnnss.zzz000: two values announce 27 + 1 bytes
    TDicomAttributes list;
    TDicomAttribute* tm = list.FindOrAdd(0x0008, 0x0030);
    // The time is a fraction of a day: 0.5 is 12:00 and 0.75 is 18:00.
    tm->AddTime(0.5);
    tm->AddTime(0.75);
    EXPECT_EQ(Write(list, tsIL), S("\x08\x00\x30\x00\x1C\x00\x00\x00" "120000.000000\\180000.000000 ", 36));
}

TEST(DataSetWrite, BigEndianNumbersFloatsIncluded) {
    TDicomAttributes list;
    // Sets the VR by hand before a value is added, so that the VR in the output is the one the
    // test chose.
    auto typed = [&](std::uint16_t g, std::uint16_t e, TDicomTypeCode code) {
        TDicomAttribute* a = list.FindOrAdd(g, e);
        a->TypeCode = code;
        return a;
    };
    // The elements are added out of tag order, yet the expected bytes start with group 0018: the
    // output is sorted by tag.
    typed(0x0028, 0x0010, vrUS)->AddInteger(300);
    typed(0x0028, 0x0106, vrSS)->AddSmallInt(-1000);
    typed(0x0018, 0x9076, vrFL)->AddSingle(1.5f);
    typed(0x0018, 0x9087, vrFD)->AddDouble(-2.5);
    typed(0x0020, 0x5000, vrAT)->AddInteger(0x00100020);
    EXPECT_EQ(Write(list, tsEB), S("\x00\x18\x90\x76" "FL\x00\x04" "\x3F\xC0\x00\x00"
                                   "\x00\x18\x90\x87" "FD\x00\x08" "\xC0\x04\x00\x00\x00\x00\x00\x00"
                                   "\x00\x20\x50\x00" "AT\x00\x04" "\x00\x10\x00\x20"
                                   "\x00\x28\x00\x10" "US\x00\x02" "\x01\x2C"
                                   "\x00\x28\x01\x06" "SS\x00\x02" "\xFC\x18", 60));
}

TEST(DataSetWrite, GroupLengthThatDoesNotMatchIsCorrected) {
    TDicomAttributes list;
    // A deliberately wrong length. The two elements after it take 8 + 4 bytes each, so 24 is
    // right.
    list.FindOrAdd(0x0018, 0x0000)->AddInteger(999);
    SetText(list, 0x0018, 0x0050, "2.5 ");
    SetText(list, 0x0018, 0x0060, "120 ");
    std::string written = Write(list, tsEL);
    ASSERT_EQ(written.size(), 12u + 12 + 12);
    EXPECT_EQ(written.substr(8, 4), S("\x18\x00\x00\x00", 4));  // 24 bytes follow
}

TEST(DataSetWrite, SequencesWithUndefinedLength) {
    TDicomAttributes list;
    TDicomAttribute* sq = list.FindOrAdd(0x0008, 0x1140);
    for (const char* uid : {"1.2", "1.3"}) {
        auto item = std::make_unique<TDicomAttributes>();
        SetText(*item, 0x0008, 0x1155, uid);
        sq->AddValue(std::move(item));
    }
    TMemoryStream s;
    TDicomStream out(s, tsEL);
    // Has to be set before WriteList, which then writes 0xFFFFFFFF as the length of the sequence
    // and its items and closes each of them with a delimiter.
    out.UndefinedLength = true;
    out.WriteList(list, true);
    const std::string item = S("\xFE\xFF\x00\xE0\xFF\xFF\xFF\xFF", 8);
    const std::string itemEnd = S("\xFE\xFF\x0D\xE0\0\0\0\0", 8);
    EXPECT_EQ(Bytes(s), S("\x08\x00\x40\x11" "SQ\0\0\xFF\xFF\xFF\xFF", 12) + item + S("\x08\x00\x55\x11" "UI\x04\x00" "1.2\0", 12) +
                            itemEnd + item + S("\x08\x00\x55\x11" "UI\x04\x00" "1.3\0", 12) + itemEnd +
                            S("\xFE\xFF\xDD\xE0\0\0\0\0", 8));
    // a private sequence in implicit VR: undefined lengths, so that readers
    // without its dictionary entry still see a sequence
    TDicomAttributes priv;
    TDicomAttribute* p = priv.FindOrAdd(0x0009, 0x1001);
    // The type is set by hand, since the dictionary has no entry for this private tag that could
    // supply it.
    p->TypeCode = vrSQ;
    auto it = std::make_unique<TDicomAttributes>();
    SetText(*it, 0x0008, 0x0100, "X1");
    p->AddValue(std::move(it));
    std::string implicitBytes = Write(priv, tsIL);
    TMemoryStream back;
    back.WriteBuffer(implicitBytes.data(), static_cast<std::int64_t>(implicitBytes.size()));
    TDicomAttributes reread;
    // Implicit VR carries no type in the file, so the undefined length is what tells the reader
    // that this is a sequence.
    ReadData(reread, 0, back, tsIL, false, false);
    ASSERT_EQ(reread.Find(0x0009, 0x1001)->ValueKind, vkSequence);
    EXPECT_EQ(reread.Find(0x0009, 0x1001)->GetItem(0)->GetString(0x0008, 0x0100), "X1");
}

// An image of n frames of 2 x 2 16-bit pixels.
void Image(TDicomAttributes& list, int frames, std::int32_t frameSyntax) {
    list.FindOrAdd(0x0028, 0x0002)->AddInteger(1);
    SetText(list, 0x0028, 0x0008, std::to_string(frames));
    list.FindOrAdd(0x0028, 0x0010)->AddInteger(2);
    list.FindOrAdd(0x0028, 0x0011)->AddInteger(2);
    list.FindOrAdd(0x0028, 0x0100)->AddInteger(16);
    TDicomAttribute* pixels = list.FindOrAdd(0x7FE0, 0x0010);
    // Each frame is 2 * 2 pixels of 2 bytes, 8 bytes in all, filled with a letter of its own, so
    // the output shows which frame stands where.
    for (int i = 0; i < frames; ++i)
        pixels->AddValue(std::make_unique<TDicomImageData>(frameSyntax, std::vector<std::uint8_t>(8, static_cast<std::uint8_t>('a' + i))));
}

TEST(DataSetWrite, PixelData) {
    {
        // native frames: one OW element with the whole frame set
        TDicomAttributes list;
        Image(list, 3, tsEL);
        std::string w = Write(list, tsEL);
        // The tail is 12 header bytes and 3 * 8 = 24 (0x18) bytes of pixels.
        EXPECT_EQ(w.substr(w.size() - 36), S("\xE0\x7F\x10\x00" "OW\0\0\x18\0\0\0", 12) + "aaaaaaaabbbbbbbbcccccccc");
        // frame 1 alone: Number of Frames 1 in the output
        std::string one = Write(list, tsEL, 1);
        EXPECT_EQ(one.substr(one.size() - 20), S("\xE0\x7F\x10\x00" "OW\0\0\x08\0\0\0", 12) + "bbbbbbbb");
        EXPECT_NE(one.find(S("\x28\x00\x08\x00" "IS\x02\x00" "1 ", 10)), std::string::npos);
        // The count of 1 goes only into the output; the list that was written keeps its 3 frames.
        EXPECT_EQ(list.GetInteger(0x0028, 0x0008), 3);
        // to big endian the 16-bit words are swapped
        std::string big = Write(list, tsEB);
        EXPECT_EQ(big.substr(big.size() - 36, 12), S("\x7F\xE0\x00\x10" "OW\0\0\0\0\0\x18", 12));
    }
    {
        // encapsulated: OB, undefined length, an offset table of n entries, n items, a delimiter
        TDicomAttributes list;
        // The frames already carry the syntax they are written in, and their bytes are plain
        // letters and no JPEG data. They have to be copied without being decoded.
        Image(list, 2, tsJB);
        std::string w = Write(list, tsJB);
        // The offsets count from the first item behind the table. The second item starts at 16
        // (0x10), after the 8 header bytes and 8 data bytes of the first.
        const std::string expected = S("\xE0\x7F\x10\x00" "OB\0\0\xFF\xFF\xFF\xFF", 12) + S("\xFE\xFF\x00\xE0\x08\0\0\0", 8) +
                                     S("\0\0\0\0\x10\0\0\0", 8) + S("\xFE\xFF\x00\xE0\x08\0\0\0", 8) + "aaaaaaaa" +
                                     S("\xFE\xFF\x00\xE0\x08\0\0\0", 8) + "bbbbbbbb" + S("\xFE\xFF\xDD\xE0\0\0\0\0", 8);
        EXPECT_EQ(w.substr(w.size() - expected.size()), expected);
    }
}

// Random nested items: every item length, sequence length and group length
// announced must equal the bytes written. Oracle: our own reader re-reading
// the output, whose defined lengths would otherwise cut items short.
void Fill(TDicomAttributes& list, std::mt19937& random, int depth) {
    std::uniform_int_distribution<int> pick(0, 7);
    // Between 1 and 8 draws. Several can hit the same tag, so the list may end up with fewer
    // elements than draws, some of them with several values.
    const int count = 1 + pick(random);
    for (int i = 0; i < count; ++i) {
        switch (pick(random)) {
        case 0: SetText(list, 0x0008, 0x0020, std::string("20010203") + (pick(random) > 3 ? "-20010204" : "")); break;
        case 1: list.FindOrAdd(0x0018, 0x0050)->AddDouble(pick(random) * 0.37); break;
        // Lengths from 0 to 7 cover the empty value and the odd lengths that need a pad byte.
        case 2: SetText(list, 0x0010, 0x0010, std::string(static_cast<size_t>(pick(random)), 'N')); break;
        case 3: list.FindOrAdd(0x0028, 0x0030)->AddDouble(1.0 / (1 + pick(random))); break;
        // At most 7/9, so the time stays below one full day.
        case 4: list.FindOrAdd(0x0008, 0x0030)->AddTime(pick(random) / 9.0); break;
        case 5: list.FindOrAdd(0x0020, 0x0013)->AddInteger(pick(random) * 1001); break;
        default:
            // Bounds the recursion: the outer list has depth 0, and lists at depth 4 get a text
            // element in place of a further item.
            if (depth < 4) {
                auto item = std::make_unique<TDicomAttributes>();
                Fill(*item, random, depth + 1);
                // Each further hit appends another item to the same sequence, which takes
                // ownership of it.
                list.FindOrAdd(0x0040, 0xA730)->AddValue(std::move(item));
            } else {
                SetText(list, 0x0008, 0x0104, "LEAF");
            }
        }
    }
}

int CountElements(TDicomAttributes& list) {
    int n = list.GetCount();
    // The inner loop has no count to go by. It ends when GetItem returns null, after the last item
    // or at once for an element that holds none.
    for (int i = 0; i < list.GetCount(); ++i)
        for (int k = 0; list.GetItem(i)->GetItem(k); ++k) n += CountElements(*list.GetItem(i)->GetItem(k));
    return n;
}

TEST(DataSetWrite, AnnouncedLengthsEqualWrittenBytesInNestedItems) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        // The seed fixes the whole list, so a failure can be repeated from the number in its
        // message.
        std::mt19937 random(seed);
        TDicomAttributes list;
        Fill(list, random, 0);
        for (std::int32_t syntax : {tsIL, tsEL, tsEB}) {
            // Has to run again for each syntax before writing, because the header sizes differ:
            // implicit VR uses 8 bytes throughout, explicit VR 8 or 12.
            SetGroupLengths(list, syntax);
            TMemoryStream s;
            WriteToStream(list, s, syntax, 100, false, -1);
            EXPECT_EQ(GetEncodedLength(list, syntax), s.Size()) << "seed " << seed;
            TDicomAttributes back;
            // Writing left the stream at its end.
            s.SetPosition(0);
            ReadData(back, 0, s, syntax, false, false);
            // Reading drops the group length elements, so those at the top level of the written
            // list are taken off the expected count.
            EXPECT_EQ(CountElements(back), CountElements(list) - [&] {
                int groups = 0;
                for (int i = 0; i < list.GetCount(); ++i) groups += list.GetItem(i)->Element == 0;
                return groups;
            }()) << "seed " << seed;
            // Removes the group lengths again, so that the next syntax starts from the same list.
            // Going backwards keeps the indices still to be visited valid after a deletion.
            for (int i = list.GetCount() - 1; i >= 0; --i)
                if (list.GetItem(i)->Element == 0) list.Delete(list.GetItem(i)->Group, 0);
        }
    }
}

} // namespace
} // namespace vistrel
