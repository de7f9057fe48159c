// The image object: construction from group 0028, frame lookup and the
// offset table, colour tables, kept originals and unloading.
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/Streams.h"
#include "tests/dataset/NativeImage.h"

using namespace vistrel;

namespace {

using Fixture = test::TNativeImage;

// Pixel payload of n equal bytes. Tests that use it check attributes, frame lookup or tables
// rather than sample values, so only the length matters there; SelectedFramesMode passes v to give
// each frame its own content.
std::vector<uint8_t> Bytes(size_t n, uint8_t v = 1) { return std::vector<uint8_t>(n, v); }

} // namespace

// Each case builds a fixture that would construct, then deletes one attribute, so the text caught
// can only belong to that attribute. Only EDicomImageError is caught; another exception type
// leaves the loop and fails the test.
TEST(ImageObject, MissingAttributesRaiseTheirTexts) {
    // oracle: the texts of the construction steps
    struct Case {
        uint16_t group, element;
        const char* text;
    } cases[] = {{0x0028, 0x0010, "Rows Attribute not found"},
                 {0x0028, 0x0011, "Columns Attribute not found"},
                 {0x0028, 0x0100, "Bits Allocated Attribute not found"},
                 {0x7FE0, 0x0010, "none pixel data"}};
    for (const Case& c : cases) {
        Fixture f;
        f.Add(8194, Bytes(16));
        // The deletion has to come before Image(), because the constructor is what reads the list
        // and raises.
        f.list.Delete(c.group, c.element);
        try {
            f.Image();
            // Reached only when Image() returns without raising. It records the failure and lets
            // the remaining cases run.
            ADD_FAILURE() << c.text;
        } catch (const EDicomImageError& e) {
            EXPECT_EQ(e.Message, c.text);
        }
    }
    Fixture empty;  // pixel data without values
    EXPECT_THROW(empty.Image(), EDicomImageError);
}

// Sets group 0028 values that need conversion, precedence or a fallback, then reads back the
// constructed image. Every value must be in the list before Image(), which takes them at
// construction.
TEST(ImageObject, DefaultsAndGroup0028) {
    Fixture f;
    f.Add(8194, Bytes(16));
    f.list.SetString(0x0028, 0x1052, "-1024.5");
    f.list.SetString(0x0028, 0x1053, "0");
    f.list.FindOrAdd(0x0028, 0x0030)->AddTextValues("0.7\\0.5");
    f.list.FindOrAdd(0x0028, 0x0034)->AddTextValues("4\\2\\1");
    f.list.SetString(0x0028, 0x1050, "40.9");
    f.list.SetString(0x0028, 0x1051, "400");
    // Competes with the 400 given in 0028,1051. Both are present, so the 99 expected below shows
    // precedence and not a fallback for a missing width.
    f.list.SetInteger(0x2809, 0x2001, 99);
    f.list.SetInteger(0x0028, 0x0103, 1);
    f.list.SetInteger(0x0020, 0x0012, 7);
    f.list.FindOrAdd(0x0020, 0x0037)->AddTextValues("1\\0\\0\\0\\1\\0");
    // The list's flag starts at 1, so it is cleared before construction for the image to come up
    // with float mode off.
    f.list.FloatMode = 0;
    auto image = f.Image();
    EXPECT_EQ(image->PhotometricInterpretation, "MONOCHROME2");
    EXPECT_EQ(image->SamplesPerPixel, 1);
    // the intercept keeps its fraction; a slope of 0 keeps 1
    EXPECT_DOUBLE_EQ(image->RescaleIntercept, -1024.5);
    EXPECT_DOUBLE_EQ(image->RescaleSlope, 1.0);
    // Pixel Spacing arrives in millimetres, row spacing first, and is kept in centimetres: 0.7
    // becomes Y = 0.07 and 0.5 becomes X = 0.05. Swapping the two values would distort
    // measurements on non-square pixels.
    EXPECT_DOUBLE_EQ(image->PixelSpacingY, 0.07);
    EXPECT_DOUBLE_EQ(image->PixelSpacingX, 0.05);
    EXPECT_DOUBLE_EQ(image->AspectRatio, 2.0);
    EXPECT_TRUE(image->AspectOnRows);
    // The fraction of 40.9 is cut off, not rounded to 41, unlike the rescale intercept, which
    // stays a double.
    EXPECT_EQ(image->WindowCenter, 40);
    EXPECT_EQ(image->WindowWidth, 99);  // the private width first
    EXPECT_FALSE(image->IsUnsigned);
    EXPECT_EQ(image->ImageNumber, 7);
    EXPECT_FALSE(image->FloatMode);
    // Cross product of the row direction 1,0,0 and the column direction 0,1,0, which gives 0,0,1.
    EXPECT_EQ(image->NormalVector, (std::array<double, 3>{0, 0, 1}));
    EXPECT_EQ(image->OffsetTableShift, 0);
    EXPECT_EQ(image->GetFrameCount(), 1);
    EXPECT_TRUE(image->ImageChanged);
    EXPECT_EQ(image->FilterIndex, -1);
    // the resampler header's enumeration: bilinear is the linear resampler
    EXPECT_NE(dynamic_cast<TLinearResampler*>(CreateResampler(image->MagnificationType).get()), nullptr);
}

// The normal is row x column, so its sign depends on the order. For the oblique case, (0.6, 0.8,
// 0) x (0, 0, 1) = (0.8, -0.6, 0). Position and orientation are judged separately: a short
// position still gives directions, and a short orientation still gives the origin.
TEST(ImageObject, ImagePlaneOfPositionAndOrientation) {
    // oracle: hand-computed row x column; attributes with other value counts leave zeros
    struct Case {
        const char* what;
        const char* position;
        const char* orientation;
        TVector3 origin, row, column, normal;
    } cases[] = {
        {"sagittal", "-10\\20.5\\30", "0\\1\\0\\0\\0\\-1", {-10, 20.5, 30}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
        {"oblique", "1\\2\\3", "0.6\\0.8\\0\\0\\0\\1", {1, 2, 3}, {0.6, 0.8, 0}, {0, 0, 1}, {0.8, -0.6, 0}},
        {"short position", "1\\2", "1\\0\\0\\0\\1\\0", {}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"short orientation", "1\\2\\3", "1\\0\\0\\0\\1", {1, 2, 3}, {}, {}, {}},
    };
    // Exact comparison works because the expected numbers are the same decimals as the text
    // values, with products by 0 and 1 only. It also treats -0 and 0 as equal, which a cross
    // product can produce.
    auto same = [](const TVector3& a, const TVector3& b) { return a.X == b.X && a.Y == b.Y && a.Z == b.Z; };
    for (const Case& c : cases) {
        Fixture f;
        f.Add(8194, Bytes(16));
        f.list.FindOrAdd(0x0020, 0x0032)->AddTextValues(c.position);
        f.list.FindOrAdd(0x0020, 0x0037)->AddTextValues(c.orientation);
        TImagePlane plane;
        // Filled with nines so that the short position case proves GetImagePlane writes zeros
        // itself and does not leave the caller's old origin in place.
        plane.Origin = {9, 9, 9};
        f.Image()->GetImagePlane(plane);
        EXPECT_TRUE(same(plane.Origin, c.origin)) << c.what;
        EXPECT_TRUE(same(plane.RowDirection, c.row)) << c.what;
        EXPECT_TRUE(same(plane.ColumnDirection, c.column)) << c.what;
        EXPECT_TRUE(same(plane.Normal, c.normal)) << c.what;
    }
}

TEST(ImageObject, LibraryManufacturerMeansBgrFrames) {
    Fixture f;
    f.Add(8194, Bytes(48));
    f.list.SetString(0x0008, 0x0070, LibraryManufacturer());
    // The attribute says 0, so the 2 expected below can come only from the manufacturer text,
    // which overrides a planar configuration that is present.
    f.list.SetInteger(0x0028, 0x0006, 0);
    EXPECT_EQ(f.Image()->PlanarConfiguration, 2);
}

// Item 0 counts as an offset table only in an encapsulated syntax and when both bounds hold. With
// 16 bytes and 5 frames named, 4 x 5 = 20 >= 16, and the 4 entries do not exceed the 4 items that
// follow, so the shift is 1. With 100 bytes and a million frames the first bound holds, but 25
// entries exceed the 2 items left, so the shift is 0.
TEST(ImageObject, OffsetTableAndFrameCount) {
    // oracle: the construction rule, 4 x FrameCount >= size of item 0, and no
    // more table entries than frame items after it
    struct Case {
        const char* name;
        int syntax;
        std::vector<size_t> items;
        int numberOfFrames;
        int shift, frames;
    } cases[] = {
        {"native single frame", 8194, {16}, 0, 0, 1},
        {"encapsulated, empty offset table", 8196, {0, 100}, 0, 1, 1},
        {"offset table, five frames named, four present", 8196, {16, 90, 90, 90, 90}, 5, 1, 4},
        {"no offset table", 8196, {100, 100}, 2, 0, 2},
        // a claim of far more frames than items: item 0 is a frame all the same
        {"lying Number of Frames", 8198, {100, 100, 100}, 1000000, 0, 3},
        {"lying Number of Frames, one item", 8198, {100}, 1000000, 0, 1},
        // a native frame of 4 bytes is a frame, not an offset table
        {"tiny native frame", 8194, {4}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        Fixture f(2, 2);
        for (size_t n : c.items) f.Add(c.syntax, Bytes(n));
        // A 0 in the table means the attribute is left out, which is a different case from a
        // Number of Frames that is present and wrong.
        if (c.numberOfFrames) f.list.SetInteger(0x0028, 0x0008, c.numberOfFrames);
        auto image = f.Image();
        EXPECT_EQ(image->OffsetTableShift, c.shift) << c.name;
        // The count follows the items present, less the offset table, and not Number of Frames:
        // five frames named with four stored gives 4.
        EXPECT_EQ(image->GetFrameCount(), c.frames) << c.name;
        // Image frame numbers start after the offset table, while the attribute's own GetFrame
        // counts raw items. Code that mixes the two numberings is off by one whenever the shift is
        // 1.
        EXPECT_EQ(image->GetFrame(0), f.pixels->GetFrame(c.shift)) << c.name;
        // The number of items is past the last frame whether the shift is 0 or 1. Outside
        // selected-frames mode an index out of range gives null and is not clamped, so callers
        // must check the result.
        EXPECT_EQ(image->GetFrame(static_cast<int>(c.items.size())), nullptr) << c.name;
        EXPECT_EQ(image->GetFrame(-1), nullptr) << c.name;
    }
}

// In this mode frame numbers run over the selected frames in stored order: with 1 and 3 selected,
// index 0 is frame 1 and index 1 is frame 3. The count and the lookup follow the Selected flags at
// the time of the call, with no rebuilding step between.
TEST(ImageObject, SelectedFramesMode) {
    Fixture f(2, 2);
    f.list.SetInteger(0x0028, 0x0008, 4);
    std::vector<TDicomImageData*> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(f.Add(8194, Bytes(4, uint8_t(i))));
    auto image = f.Image();
    image->SelectedFramesOnly = true;
    EXPECT_EQ(image->GetFrameCount(), 0);
    EXPECT_EQ(image->GetFrame(2), frames[0]);  // none selected: the first frame
    frames[1]->Selected = frames[3]->Selected = true;
    EXPECT_EQ(image->GetFrameCount(), 2);
    EXPECT_EQ(image->GetFrame(0), frames[1]);
    EXPECT_EQ(image->GetFrame(1), frames[3]);
    // An index past the selection falls back to the first stored frame, even though that frame is
    // not selected. This differs from the null returned in normal mode.
    EXPECT_EQ(image->GetFrame(2), frames[0]);
}

TEST(ImageObject, ColourTableFiles) {
    Fixture f;
    f.Add(8194, Bytes(16));
    auto image = f.Image();
    // oracle: 768 bytes, red then green then blue; a short file fills what it reaches
    TMemoryStream full;
    for (int i = 0; i < 768; ++i) full.WriteValue<uint8_t>(static_cast<uint8_t>(i * 7));
    // The stream still stands at its end after the writes, so LoadPalette has to start from the
    // first byte itself and must not depend on the caller rewinding.
    image->LoadPalette(&full);
    ASSERT_EQ(image->Palettes.size(), 1u);
    EXPECT_EQ(image->Palettes[0]->Red[5], uint8_t(5 * 7));
    EXPECT_EQ(image->Palettes[0]->Green[5], uint8_t((256 + 5) * 7));
    EXPECT_EQ(image->Palettes[0]->Blue[255], uint8_t(767 * 7));

    // 300 bytes cover the 256 red entries and 300 - 256 = 44 green ones, indexes 0 to 43. Green
    // from 44 on and all of blue stay 0, and the short length raises nothing.
    TMemoryStream shortFile;
    for (int i = 0; i < 300; ++i) shortFile.WriteValue<uint8_t>(0xAA);
    image->LoadPalette(&shortFile);  // a whole-image table replaces the first
    ASSERT_EQ(image->Palettes.size(), 1u);
    EXPECT_EQ(image->Palettes[0]->Red[255], 0xAA);
    EXPECT_EQ(image->Palettes[0]->Green[43], 0xAA);
    EXPECT_EQ(image->Palettes[0]->Green[44], 0);
    EXPECT_EQ(image->Palettes[0]->Blue[0], 0);

    // A null stream is the way to drop the tables; afterwards the image reports none.
    image->LoadPalette(nullptr);
    EXPECT_FALSE(image->HasPalettes());
}

// LoadPalette takes its region from the annotation selected at the time of the call, so each table
// needs its rectangle selected first. PaletteAt then gives the table that covers a pixel, or null
// where none does.
TEST(ImageObject, RegionTablesAndPaletteAt) {
    Fixture f(10, 10);
    f.Add(8194, Bytes(100));
    auto image = f.Image();
    // the region of the selected dkSelectRect annotation, corners rounded
    auto select = [&image](float x1, float y1, float x2, float y2) {
        TDicomDrawObject* rect = image->DrawObjects->AddNew(dkSelectRect);
        rect->AddPoint(x1, y1);
        rect->AddPoint(x2, y2);
        image->DrawObjects->SetSelected(rect);
    };
    TMemoryStream table;
    // The table's contents do not matter here, since the checks compare palette pointers only. The
    // same stream is loaded three times.
    table.SetSize(768);
    // The corners come in reverse order on both axes, so the region must be sorted as well as
    // rounded: 4.2 and 1.8 give columns 2 to 4, 3.6 and 2.4 give rows 2 to 4.
    select(4.2f, 3.6f, 1.8f, 2.4f);  // 2, 2 .. 4, 4
    image->LoadPalette(&table);
    select(3, 3, 8, 8);
    image->LoadPalette(&table);  // region tables accumulate
    // With nothing selected the next LoadPalette applies to the whole image. Leaving the rectangle
    // selected would add a third region table instead.
    image->DrawObjects->SetSelected(nullptr);
    ASSERT_EQ(image->Palettes.size(), 2u);
    TDicomImagePalette* first = image->Palettes[0].get();
    TDicomImagePalette* second = image->Palettes[1].get();
    EXPECT_EQ(image->PaletteAt(2, 2), first);
    EXPECT_EQ(image->PaletteAt(4, 4), second);  // the table added last wins
    EXPECT_EQ(image->PaletteAt(8, 8), second);  // edges inclusive
    EXPECT_EQ(image->PaletteAt(9, 9), nullptr);
    // Here the whole-image table is appended and the region tables stay, whereas after a lone
    // whole-image table it replaces. Pixel 9, 9 lies outside both regions and so shows the new
    // table.
    image->LoadPalette(&table);  // a whole-image table after region tables
    EXPECT_EQ(image->Palettes.size(), 3u);
    EXPECT_EQ(image->PaletteAt(9, 9), image->Palettes[2].get());
}

// The table length is the smaller of the descriptor's count and the entries the data can hold.
// With count 0 and 6 bytes of 16-bit entries, 65536 is cut to 3. A count of 100 over 2 bytes gives
// 2, so the reader never runs past the data.
TEST(ImageObject, PaletteLookupTables) {
    // oracle: the descriptor (count 0 = 65536) bounded by the data's length
    struct Case {
        const char* name;
        int count, bits;
        std::vector<uint8_t> data;
        std::vector<uint8_t> red;
    } cases[] = {
        {"8-bit entries", 3, 8, {10, 20, 30, 40}, {10, 20, 30}},
        {"16-bit entries take the high byte", 2, 16, {0x11, 0xA0, 0x22, 0xB0}, {0xA0, 0xB0}},
        {"count past the data", 100, 8, {1, 2}, {1, 2}},
        {"count 0 means 65536, bounded by the data", 0, 16, {0, 5, 0, 6, 0, 7}, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        // The entry width comes from the descriptor's third value and not from Bits Allocated, so
        // both pixel depths must give the same tables.
        for (int bitsAllocated : {8, 16}) {
            Fixture f(2, 2, bitsAllocated);
            f.Add(8194, Bytes(8));
            for (uint16_t e : {0x1101, 0x1102, 0x1103}) {
                TDicomAttribute* d = f.list.FindOrAdd(0x0028, e);
                // A descriptor holds the number of entries, the first pixel value mapped, and the
                // bits per entry, in that order.
                d->SetAsInteger(0, c.count);
                d->SetAsInteger(1, 0);
                d->SetAsInteger(2, c.bits);
            }
            for (uint16_t e : {0x1201, 0x1202, 0x1203}) {
                // A new stream for each colour, because AddValue takes ownership and leaves the
                // pointer empty.
                auto stream = std::make_unique<TOBStream>();
                stream->WriteBuffer(c.data.data(), static_cast<int64_t>(c.data.size()));
                f.list.FindOrAdd(0x0028, e)->AddValue(std::move(stream));
            }
            auto image = f.Image();
            image->LoadPaletteLUTs();
            ASSERT_EQ(image->Palettes.size(), 1u) << c.name;
            EXPECT_EQ(image->Palettes[0]->Red, c.red) << c.name << " bits allocated " << bitsAllocated;
            EXPECT_EQ(image->Palettes[0]->Blue, c.red) << c.name;
        }
    }
}

// Opcode 0 copies its 3 values, 10 20 30. Opcode 1 runs a line of 2 steps from the last value to
// 50, (50 - 30) / 2 = 10 each, giving 40 and 50. The line needs a preceding value, so the order of
// segments matters.
TEST(ImageObject, SegmentedPaletteTables) {
    // oracle: the worked example, words 0 3 10 20 30 1 2 50 -> 10 20 30 40 50,
    // in a table of 2^8 entries
    const uint16_t words[] = {0, 3, 10, 20, 30, 1, 2, 50};
    Fixture f(2, 2);
    f.Add(8194, Bytes(4));
    for (uint16_t e : {0x1101, 0x1102, 0x1103}) {
        TDicomAttribute* d = f.list.FindOrAdd(0x0028, e);
        d->SetAsInteger(0, 5);
        d->SetAsInteger(1, 0);
        d->SetAsInteger(2, 8);
    }
    for (uint16_t e : {0x1221, 0x1222, 0x1223}) {
        auto stream = std::make_unique<TOBStream>();
        for (uint16_t w : words) stream->WriteValue<uint16_t>(w);
        f.list.FindOrAdd(0x0028, e)->AddValue(std::move(stream));
    }
    auto image = f.Image();
    image->LoadPaletteLUTs();
    ASSERT_EQ(image->Palettes.size(), 1u);
    const std::vector<uint8_t>& green = image->Palettes[0]->Green;
    // The descriptor names 5 entries, yet the table has 256; entries beyond the expanded segments
    // are 0, as index 5 shows. With 8-bit entries the words are used as they are, without taking a
    // high byte.
    ASSERT_EQ(green.size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(green.begin(), green.begin() + 6), (std::vector<uint8_t>{10, 20, 30, 40, 50, 0}));
}

// While originals are kept, GetFrame hands out the copies and not the attribute's own frames.
// Asking again must not copy again, or edits made in between would overwrite the originals.
TEST(ImageObject, KeepOriginalCopiesOnce) {
    Fixture f(2, 2);
    TDicomImageData* frame = f.Add(8194, {1, 2, 3, 4});
    auto image = f.Image();
    // Decoded before the copy is made, so that the copy can inherit the Decoded flag and the range
    // 1 to 4.
    ASSERT_TRUE(image->DecodeFrame(0));
    image->SetKeepOriginal(true);
    ASSERT_EQ(image->OriginalFrames.size(), 1u);
    TDicomImageData* copy = image->OriginalFrames[0].get();
    image->SetKeepOriginal(true);
    EXPECT_EQ(image->OriginalFrames[0].get(), copy);
    EXPECT_EQ(image->GetFrame(0), copy);
    // the decoded copy keeps its range: it is not decoded again
    EXPECT_TRUE(copy->Decoded);
    EXPECT_EQ(copy->MinValue, 1);
    EXPECT_EQ(copy->MaxValue, 4);
    // Changes the attribute's frame to prove that the copy has its own buffer.
    frame->Data[0] = 9;
    EXPECT_EQ(copy->Data[0], 1);
    // Releases the copies, so the copy pointer must not be used from here on; lookup returns to
    // the attribute's frame.
    image->SetKeepOriginal(false);
    EXPECT_TRUE(image->OriginalFrames.empty());
    EXPECT_EQ(image->GetFrame(0), frame);
}

// A deferred frame remembers where its bytes lie in the source stream and reads them when decoded.
// The source is declared before the fixture and so outlives the frames, which read from it again
// after unloading.
TEST(ImageObject, UnloadFramesGivesDeferredBuffersBack) {
    TMemoryStream source;
    for (int i = 0; i < 32; ++i) source.WriteValue<uint8_t>(static_cast<uint8_t>(i));
    // Writing left the position at the end. Each deferred frame begins at the current position,
    // the first at byte 0 and the second at 16, which is why frame 1 ranges from 16 to 31.
    source.SetPosition(0);
    Fixture f(4, 4);
    f.list.SetInteger(0x0028, 0x0008, 2);
    f.pixels->AddValue(TDicomImageData::CreateDeferred(8194, 16, source));
    f.pixels->AddValue(TDicomImageData::CreateDeferred(8194, 16, source));
    f.list.FloatMode = 0;
    auto image = f.Image();
    ASSERT_EQ(image->GetFrameCount(), 2);
    ASSERT_TRUE(image->DecodeFrame(1));
    TDicomImageData* frame = image->GetFrame(1);
    EXPECT_TRUE(frame->Decoded);
    EXPECT_EQ(frame->MinValue, 16);
    EXPECT_EQ(frame->MaxValue, 31);
    image->CurrentFrame = 1;
    image->CinePlaying = true;
    // During cine play the call leaves the frames loaded. The same call takes effect once
    // CinePlaying is false.
    image->UnloadFrames();
    EXPECT_FALSE(frame->Deferred);
    image->CinePlaying = false;
    image->UnloadFrames();
    EXPECT_TRUE(frame->Deferred);
    EXPECT_FALSE(frame->Decoded);
    // Capacity and not size is checked, since clearing a vector keeps its memory. The frame object
    // itself survives, so pointers to it stay valid.
    EXPECT_EQ(frame->Data.capacity(), 0u);
    EXPECT_EQ(image->CurrentFrame, 0);
    ASSERT_TRUE(image->DecodeFrame(1));  // read and decoded again
    EXPECT_EQ(frame->Data[0], 16);
}

// Setting a value equal to the current one must not mark the image, which would cause needless
// redrawing.
TEST(ImageObject, WindowSettersMarkTheImageChanged) {
    Fixture f;
    f.Add(8194, Bytes(16));
    auto image = f.Image();
    // Construction leaves the flag true, so it is cleared before the setters can be observed.
    image->ImageChanged = false;
    image->SetWindowCenter(image->WindowCenter);
    image->SetInvert(false);
    EXPECT_FALSE(image->ImageChanged);
    image->SetWindowWidth(12);
    EXPECT_TRUE(image->ImageChanged);
    EXPECT_EQ(image->GetWindowWidth(), 12);
}

// The maker is registered before the list is asked for its image. The first ImageData call makes
// the image, and later calls return the same one, which refers back to the list and does not copy
// it.
TEST(ImageObject, MadeByTheAttributeList) {
    RegisterDicomImageMaker();
    Fixture f;
    f.Add(8194, Bytes(16));
    TDicomImage* image = f.list.ImageData();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(f.list.ImageData(), image);
    EXPECT_EQ(image->Attributes, &f.list);
    EXPECT_TRUE(image->FloatMode);  // the list's float-mode flag starts at 1
}

// The mapping object is updated in place, so the reference taken here still sees the later spacing
// change. Flip and rotation are copied by SetViewMapping and therefore have to be set before it.
// The fixture takes rows first: 20 rows and 30 columns give width 30 and height 20.
TEST(ImageObject, ViewMappingCopiesTheImageState) {
    Fixture f(20, 30);
    f.Add(8194, Bytes(600));
    auto image = f.Image();
    image->FlipHorizontal = true;
    image->Rotation = 3;
    image->SetViewMapping(TRect{0, 0, 60, 40}, TRect{0, 0, 30, 20}, 0.05, 2.0);
    const TCoodZoom& map = *image->CoordZoom;
    EXPECT_EQ(map.ImageWidth, 30);
    EXPECT_EQ(map.ImageHeight, 20);
    EXPECT_EQ(map.ScreenRight, 60);
    EXPECT_EQ(map.SourceBottom, 20);
    EXPECT_DOUBLE_EQ(map.Zoom, 2.0);
    EXPECT_DOUBLE_EQ(map.InverseZoom, 0.5);
    EXPECT_TRUE(map.FlipHorizontal);
    EXPECT_EQ(map.Rotation, 3);
    image->ApplyPixelSpacing(0.07);
    EXPECT_DOUBLE_EQ(map.PixelSpacing, 0.07);
}

// The image's own annotation list: new objects take the image's unit, colour and font,
// and the list's handlers give them their texts.
TEST(ImageObject, AnnotationListAndItsHandlers) {
    Fixture f(10, 10);
    std::vector<uint8_t> columns(100);
    for (size_t i = 0; i < columns.size(); ++i) columns[i] = uint8_t(i % 10);  // pixel value = column
    f.Add(8194, columns);
    f.list.FindOrAdd(0x0028, 0x0030)->AddTextValues("1\\1");
    auto image = f.Image();
    ASSERT_NE(image->DrawObjects, nullptr);
    EXPECT_EQ(image->DrawObjects->GetImage(), image.get());
    EXPECT_EQ(image->DrawObjects->GetMapper(), image->CoordZoom.get());

    image->MeasureUnitMM = true;
    image->AnnotationColor = clGreen32;
    image->AnnotationFont.Name = "Liberation Sans";
    std::vector<TDicomDrawObject*> initialised;
    image->OnInitDrawObject = [&](TDicomImage&, TDicomDrawObject& o) { initialised.push_back(&o); };
    // a ruler drawn with two clicks at zoom 1 gets its measurement text when complete
    image->ApplyPixelSpacing(0.1);
    image->DrawObjects->SetDrawKind(dkRuler);
    // Press and release at the same point make one click; the second click completes the ruler and
    // triggers its text.
    for (auto [x, y] : {std::pair{10, 10}, std::pair{13, 14}}) {
        image->DrawObjects->MouseDown(mbLeft, 0, x, y);
        image->DrawObjects->MouseUp(mbLeft, x, y);
    }
    ASSERT_EQ(image->DrawObjects->GetCount(), 1);
    TDicomDrawObject& ruler = *image->DrawObjects->GetItem(0);
    EXPECT_EQ(initialised, std::vector<TDicomDrawObject*>{&ruler});
    EXPECT_TRUE(ruler.GetUnitMM());
    EXPECT_EQ(ruler.Color, clGreen32);
    EXPECT_EQ(ruler.Font.Name, "Liberation Sans");
    EXPECT_EQ(ruler.Font.Color, clRed32);  // the annotation font's colour
    EXPECT_FALSE(ruler.Label.empty());
    // Compared with the ruler's own text and not with a literal, so this checks that the handler
    // stored it, not how a length is formatted.
    EXPECT_EQ(ruler.Label, ruler.GetMeasureText());
    SetMeasureUnitMM(*image, false);  // the existing objects follow
    EXPECT_FALSE(ruler.GetUnitMM());

    // oracle: columns 2..5 of every row: mean 3.5, standard deviation sqrt(1.25), 16 pixels
    // of 0.1 x 0.1 cm
    TDicomDrawObject& region = *image->DrawObjects->AddNew(dkROIRect);
    region.AddPoint(2.4f, 1.6f);
    region.AddPoint(4.6f, 5.2f);
    image->MeasureText(region);
    EXPECT_EQ(region.Label, "Mean:3.50 HU\r\nStd. Dev:1.12 HU\r\nArea:0.16");
    image->StatisticsText(region);
    EXPECT_EQ(region.Label, "AV:3.50\r\nSD:1.12\r\nAR:0.16");
    // the points are image pixels already: flips change nothing
    image->FlipHorizontal = image->FlipVertical = true;
    image->StatisticsText(region);
    EXPECT_EQ(region.Label, "AV:3.50\r\nSD:1.12\r\nAR:0.16");
    image->FlipHorizontal = image->FlipVertical = false;
    ruler.Label = "kept";
    image->StatisticsText(ruler);  // only region objects
    EXPECT_EQ(ruler.Label, "kept");

    // set handlers are called alone; a new spacing asks every object but a calibration
    image->DrawObjects->AddNew(dkCalibration);
    std::vector<TDicomDrawObject*> measured, counted;
    image->OnMeasureText = [&](TDicomImage&, TDicomDrawObject& o) { measured.push_back(&o); };
    image->OnStatisticsText = [&](TDicomImage&, TDicomDrawObject& o) { counted.push_back(&o); };
    image->MeasureText(region);
    image->StatisticsText(region);
    // Both texts were requested with handlers set, yet the label is the old one: a set handler
    // replaces the built-in text and has to write the label itself.
    EXPECT_EQ(region.Label, "AV:3.50\r\nSD:1.12\r\nAR:0.16");
    EXPECT_EQ(counted, std::vector<TDicomDrawObject*>{&region});
    // Drops the entry left by the direct MeasureText call, so that only the calls made by the
    // spacing change are compared, in list order.
    measured.clear();
    image->ApplyPixelSpacing(0.2);
    EXPECT_EQ(measured, (std::vector<TDicomDrawObject*>{&ruler, &region}));
}
