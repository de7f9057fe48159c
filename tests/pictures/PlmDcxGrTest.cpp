// DCX pictures: the page table our class writes and appends to, read back by ImageMagick
// page by page; ImageMagick's multi-page files read page by page; tables that lie.
#include <gtest/gtest.h>

#include <string>

#include "dicom/pictures/PlmDcxGr.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using F = TImageFormat;

const std::string Bin = "/usr/bin/";
const std::string Convert = Bin + "convert-im6.q16";

uint32_t WordAt(const TMemoryStream& s, int64_t at) {
    const uint8_t* p = s.Memory() + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

void Load(TMemoryStream& s, const std::vector<uint8_t>& bytes) {
    s.Clear();
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
}

// Page n's picture: format and pixels differ from page to page (no 1-bit page: ImageMagick
// takes their set bits as black whatever the palette says).
void FillPage(TDibGraphic& g, int n) {
    const F formats[] = {F::ifTrueColor, F::ifColor256, F::ifGray16, F::ifColor16};
    FillVariedPicture(g, formats[n % 4], 17 + 4 * n, 6 + n);
}

class DcxPictures : public ::testing::Test {
protected:
    std::string Run(const std::string& command) {
        const CommandResult r = RunCommand("bash -c " + Quote("set -o pipefail; " + command) + " 2>&1");
        EXPECT_EQ(r.ExitCode, 0) << command << "\n" << r.Output;
        return r.Output;
    }
    TempFolder temp;
};

// The table after a save and two appends: 4100, S1, S2, 0.
TEST_F(DcxPictures, SaveAndAppendKeepTheTable) {
    TMemoryStream stream;
    TDcxGraphic pages[3];
    for (int n = 0; n < 3; ++n) FillPage(pages[n], n);
    pages[0].SaveToStream(stream);
    ASSERT_GT(stream.Size(), 4100);
    EXPECT_EQ(WordAt(stream, 0), 987654321u);
    EXPECT_EQ(WordAt(stream, 4), 4100u);
    for (int64_t at = 8; at < 4100; at += 4) ASSERT_EQ(WordAt(stream, at), 0u) << at;
    EXPECT_EQ(stream.Memory()[4100], 10);  // the PCX page starts behind the table
    stream.SetPosition(0);
    EXPECT_EQ(TDcxGraphic().GetImageCount(stream), 1);

    const uint32_t s1 = uint32_t(stream.Size());
    pages[1].AppendToStream(stream);
    const uint32_t s2 = uint32_t(stream.Size());
    pages[2].AppendToStream(stream);
    EXPECT_EQ(WordAt(stream, 4), 4100u);
    EXPECT_EQ(WordAt(stream, 8), s1);
    EXPECT_EQ(WordAt(stream, 12), s2);
    EXPECT_EQ(WordAt(stream, 16), 0u);
    stream.SetPosition(0);
    EXPECT_EQ(TDcxGraphic().GetImageCount(stream), 3);

    // page 2 is S1 to S2: the bytes of that page saved as PCX alone
    stream.SetPosition(4);
    TMemoryStream page;
    TDcxGraphic::ExtractPage(stream, page, 2);
    TMemoryStream alone;
    pages[1].TPcxGraphic::SaveToStream(alone);
    ASSERT_EQ(page.Size(), int64_t(s2 - s1));
    EXPECT_EQ(std::vector<uint8_t>(page.Memory(), page.Memory() + page.Size()),
              std::vector<uint8_t>(alone.Memory(), alone.Memory() + alone.Size()));

    for (int n = 1; n <= 3; ++n) {
        stream.SetPosition(0);
        TDcxGraphic back;
        back.PageIndex = n;
        back.LoadFromStream(stream);
        ExpectPixelsNear(ShownPixels(pages[n - 1], 3), ShownPixels(back, 3), 0, "page " + std::to_string(n));
    }
    // all pages at once
    stream.SetPosition(0);
    TDcxGraphic all;
    all.SetLoadAllImages(true);
    all.LoadFromStream(stream);
    EXPECT_EQ(all.GetLoadedImageCount(), 3);
}

// Oracle: ImageMagick's list of pages and its pixels of each.
TEST_F(DcxPictures, OurFilesReadByImageMagick) {
    TMemoryStream stream;
    TDcxGraphic pages[4];
    for (int n = 0; n < 4; ++n) {
        FillPage(pages[n], n);
        pages[n].AppendToStream(stream);
    }
    const std::string path = temp / "ours.dcx";
    stream.SaveToFile(path);
    const std::string list = Run(Bin + "identify-im6.q16 -format '%s %wx%h\\n' " + path);
    std::string expected;
    for (int n = 0; n < 4; ++n)
        expected += std::to_string(n) + " " + std::to_string(pages[n].GetWidth()) + "x" +
                    std::to_string(pages[n].GetHeight()) + "\n";
    EXPECT_EQ(list, expected);
    for (int n = 0; n < 4; ++n) {
        const std::string out = temp / "page.ppm";
        Run(Convert + " '" + path + "[" + std::to_string(n) + "]' -depth 8 PPM:" + out);
        ExpectPixelsNear(ShownPixels(pages[n], 3), ReadPnm(out), 0, "page " + std::to_string(n));
    }
}

// Oracle: ImageMagick's own pages of the file it wrote.
TEST_F(DcxPictures, ImageMagickFilesReadPageByPage) {
    std::string inputs;
    for (int n = 0; n < 3; ++n) {
        const std::string in = temp / ("in" + std::to_string(n) + ".ppm");
        WritePnm(in, SmoothPicture(23 + 6 * n, 9 + n, 3));
        inputs += in + " ";
    }
    const std::string path = temp / "magick.dcx";
    Run(Convert + " " + inputs + "DCX:" + path);
    TMemoryStream stream;
    stream.LoadFromFile(path);
    stream.SetPosition(0);
    ASSERT_EQ(TDcxGraphic().GetImageCount(stream), 3);
    for (int n = 1; n <= 3; ++n) {
        const std::string out = temp / "page.ppm";
        Run(Convert + " '" + path + "[" + std::to_string(n - 1) + "]' -depth 8 PPM:" + out);
        TDcxGraphic page;
        page.PageIndex = n;
        page.LoadFromFile(path);
        ExpectPixelsNear(ReadPnm(out), ShownPixels(page, 3), 0, "page " + std::to_string(n));
    }
}

// A picture that PCX cannot hold (16 bits): the save or the append fails before a byte of
// the stream changes, so the table keeps no entry for a page that is not there.
TEST_F(DcxPictures, APageThatCannotBeWrittenLeavesTheStreamAsItWas) {
    TDcxGraphic first;
    FillPage(first, 0);
    TDcxGraphic wide;
    wide.NewImage(8, 4, F::if16Bit, nullptr, 0, 0);
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "save");
        TMemoryStream stream;
        if (append) first.SaveToStream(stream);
        const std::vector<uint8_t> before(stream.Memory(), stream.Memory() + stream.Size());
        EXPECT_THROW(append ? wide.AppendToStream(stream) : wide.SaveToStream(stream), EGbmError);
        EXPECT_EQ(std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size()), before);
        if (!append) continue;
        stream.SetPosition(0);
        EXPECT_EQ(TDcxGraphic().GetImageCount(stream), 1);
        first.AppendToStream(stream);
        stream.SetPosition(0);
        TDcxGraphic second;
        second.PageIndex = 2;
        second.LoadFromStream(stream);
        ExpectPixelsNear(ShownPixels(first, 3), ShownPixels(second, 3), 0, "page 2");
    }
}

TEST_F(DcxPictures, FullTable) {
    for (int pages : {1022, 1023}) {
        SCOPED_TRACE(pages);
        std::vector<uint8_t> bytes = Words({987654321});
        for (int i = 0; i < pages; ++i) {
            const std::vector<uint8_t> w = Words({uint32_t(4100 + i)});
            bytes.insert(bytes.end(), w.begin(), w.end());
        }
        bytes.resize(4100 + size_t(pages), 0);
        TMemoryStream stream;
        Load(stream, bytes);
        TDcxGraphic picture;
        FillPage(picture, 1);
        if (pages == 1023) {
            try {
                picture.AppendToStream(stream);
                ADD_FAILURE() << "no error";
            } catch (const EDcxError& e) {
                EXPECT_EQ(e.Message, "The DCX file header is full");
            }
            EXPECT_EQ(stream.Size(), int64_t(bytes.size())) << "nothing written";
        } else {
            picture.AppendToStream(stream);
            stream.SetPosition(0);
            EXPECT_EQ(TDcxGraphic().GetImageCount(stream), 1023);
            EXPECT_EQ(WordAt(stream, 4 + 4 * 1022), uint32_t(bytes.size()));
            EXPECT_EQ(WordAt(stream, 4096), 0u);
            stream.SetPosition(0);
            TDcxGraphic last;
            last.PageIndex = 1023;
            last.LoadFromStream(stream);
            ExpectPixelsNear(ShownPixels(picture, 3), ShownPixels(last, 3), 0, "appended page");
        }
    }
}

// Offsets come from the file: each page's table entries must rise and its end lie within
// the stream, or the header is not valid, before anything is copied.
TEST_F(DcxPictures, TablesThatLie) {
    TDcxGraphic one;
    FillPage(one, 0);
    TMemoryStream saved;
    one.SaveToStream(saved);
    const std::vector<uint8_t> page(saved.Memory() + 4100, saved.Memory() + saved.Size());
    const uint32_t end = uint32_t(4100 + page.size());
    auto file = [&](std::initializer_list<uint32_t> table) {
        std::vector<uint8_t> b = Words(table);
        b.resize(4100, 0);
        b.insert(b.end(), page.begin(), page.end());
        return b;
    };
    const char* notValid = "The DCX file header is not valid";
    struct Row {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Page;
    } rows[] = {
        {"another magic", file({987654320, 4100}), 1},
        {"empty", {}, 1},
        {"cut in the magic", {0xB1, 0x68, 0xDE}, 1},
        {"page past the table's 0", file({987654321, 4100}), 2},
        {"start past the end", file({987654321, end + 10}), 1},
        {"end past the end", file({987654321, 4100, end + 1}), 1},
        {"4 GB end", file({987654321, 4100, 0xFFFFFFF0u}), 1},
        {"entries that fall", file({987654321, 5000, 4100}), 2},
        {"entries that repeat", file({987654321, 4100, 4100}), 1},
        {"table cut short", Words({987654321, 4100}), 1},
        {"page 0", file({987654321, 4100}), 0},
        {"page 1024", file({987654321, 4100}), 1024},
    };
    for (const Row& row : rows) EXPECT_EQ(LoadError<TDcxGraphic>(row.Bytes, row.Page), notValid) << row.Name;

    // counting: another magic, or no 0 in the 1024 entries
    std::vector<uint8_t> noZero = Words({987654321});
    for (int i = 0; i < 1024; ++i) {
        const std::vector<uint8_t> w = Words({uint32_t(8000 + i)});
        noZero.insert(noZero.end(), w.begin(), w.end());
    }
    for (const std::vector<uint8_t>& bytes : {noZero, file({1, 4100}), Words({987654321, 4100})}) {
        TMemoryStream stream;
        Load(stream, bytes);
        EXPECT_THROW(TDcxGraphic().GetImageCount(stream), EDcxError);
    }
    // appending: another magic, a first entry of 0, a table without its 0
    for (const std::vector<uint8_t>& bytes : {file({1, 4100}), file({987654321, 0}), noZero}) {
        TMemoryStream stream;
        Load(stream, bytes);
        try {
            one.AppendToStream(stream);
            ADD_FAILURE() << "no error";
        } catch (const EDcxError& e) {
            EXPECT_EQ(e.Message, notValid);
        }
    }
}

TEST_F(DcxPictures, Signature) {
    struct Row {
        std::vector<uint8_t> Bytes;
        bool Valid;
    } rows[] = {{Words({987654321}), true}, {Words({987654321, 4100}), true}, {Words({987654322}), false}, {{0xB1, 0x68}, false}};
    for (const Row& row : rows) {
        TMemoryStream stream;
        Load(stream, row.Bytes);
        EXPECT_EQ(TDcxGraphic().IsValidFormat(stream), row.Valid);
        EXPECT_EQ(stream.GetPosition(), 0);
    }
}

// Cut at many lengths and with bits flipped, in the table and in the pages. A page reads
// only its own table entries and bytes: while they are whole it reads as written; a
// flipped signature, or a cut before the page's end (the last page: before its start),
// raises "The DCX file header is not valid"; a page whose own bytes or entries were hit
// reads or raises (the sanitizers watch it).
TEST_F(DcxPictures, CutAndFlippedFiles) {
    TMemoryStream saved;
    TDcxGraphic written[3];
    for (int n = 0; n < 3; ++n) {
        FillVariedPicture(written[n], n == 1 ? F::ifColor256 : F::ifTrueColor, 9, 4);
        written[n].AppendToStream(saved);
    }
    const std::vector<uint8_t> whole(saved.Memory(), saved.Memory() + saved.Size());
    // page p runs from ends[p - 1] to ends[p]
    const size_t ends[4] = {WordAt(saved, 4), WordAt(saved, 8), WordAt(saved, 12), whole.size()};
    ASSERT_EQ(ends[0], 4100u);
    std::vector<size_t> places = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (size_t at = 4100; at < whole.size(); at += 7) places.push_back(at);
    int read = 0, refused = 0;
    for (size_t at : places)
        for (int flip = 0; flip < 8; ++flip)
            for (int page = 1; page <= 3; ++page) {
                std::vector<uint8_t> bytes = whole;
                const bool cut = flip == 7;
                if (cut) bytes.resize(at);
                else bytes[at] ^= uint8_t(1 << flip);
                TMemoryStream stream;
                Load(stream, bytes);
                TDcxGraphic back;
                back.PageIndex = page;
                std::string error;
                try {
                    back.LoadFromStream(stream);
                } catch (const Exception& e) {
                    error = e.Message.empty() ? "(empty message)" : e.Message;
                }
                const std::string what = std::string(cut ? "cut at " : "bit flipped at ") + std::to_string(at) +
                                         ", page " + std::to_string(page);
                SCOPED_TRACE(what);
                ++(error.empty() ? read : refused);
                const size_t first = ends[page - 1], end = ends[page];
                // the signature and entries 1 to page + 1
                const size_t entriesEnd = 4 + 4 * size_t(page + 1);
                bool untouched, mustFail;
                if (cut) {
                    untouched = at >= end;
                    mustFail = page < 3 ? at < end : at < first;
                } else {
                    untouched = at >= entriesEnd && (at < first || at >= end);
                    mustFail = at < 4;
                }
                if (mustFail) {
                    EXPECT_EQ(error, "The DCX file header is not valid");
                } else if (untouched) {
                    ASSERT_EQ(error, "");
                    ExpectPixelsNear(ShownPixels(written[page - 1], 3), ShownPixels(back, 3), 0, what);
                }
            }
    // both outcomes met
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(DcxPictures, RegisteredExtension) {
    RegisterDcxGraphic();
    const TGraphicFormat* format = FindGraphicFormat("dcx");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->ClassName, "TDcxGraphic");
    EXPECT_EQ(format->Description, "DCX file");
}

} // namespace
} // namespace vistrel
