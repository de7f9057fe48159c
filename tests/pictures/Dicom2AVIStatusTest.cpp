// The AVI export: movies of pydicom-made images read back by ffprobe and decoded by
// ffmpeg against our own rendered frames and against ffmpeg's own encoding of them, the
// overwrite question, a frame that fails, the DIB helpers and bad input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/pictures/Dicom2AVIStatus.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/support/MovieOracle.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// The script takes its mode as the first argument; MakeImage runs it as "image".
std::string Oracle() { return SourcePath("tests/pictures/avi_oracle.py"); }

// A pydicom-made image (see avi_oracle.py), loaded.
std::unique_ptr<TDicomDataset> MakeImage(const std::string& path, int frames, int columns, int rows,
                                         const std::string& bad = "") {
    // Columns go before rows, and the sixth argument is left out unless a bad frame is named. That
    // frame counts from 0: with "5", frames 0 to 4 still export and the sixth one fails.
    std::vector<std::string> args{"image", path, std::to_string(frames), std::to_string(columns),
                                  std::to_string(rows)};
    if (!bad.empty()) args.push_back(bad);
    // A failed script and a failed load both come back as null, so the tests assert the pointer
    // before they dereference the data set.
    if (RunPython(Oracle(), args).ExitCode != 0) return nullptr;
    RegisterDicomImageMaker();
    auto dataset = std::make_unique<TDicomDataset>();
    if (!dataset->LoadFromFile(path)) return nullptr;
    return dataset;
}

// What the movie should show: each frame rendered with its texts and drawn at the top
// left of a black width x height picture, cut or padded, as top-down B, G, R rows.
std::vector<uint8_t> ExpectedFrames(TDicomImage& image, int width, int height) {
    // The frames lie one behind the other without row padding, so frame i starts at i * width *
    // height * 3. The PSNR loop steps through the vector by that figure.
    std::vector<uint8_t> frames;
    TBitmap rendered;
    for (int i = 0; i < image.GetFrameCount(); ++i) {
        // DrawToBitmap takes no frame number, so the frame has to be made current first. The image
        // is left on its last frame afterwards.
        SetCurrentFrame(image, i);
        EXPECT_TRUE(DrawToBitmap(image, rendered, true));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The test has to come before ScanLine, because a movie can be larger than the
                // image. For 500 x 300 in 512 x 304, columns 500 to 511 and rows 300 to 303 have
                // no source pixel, and the null pointer is not read there.
                const bool inside = x < rendered.Width() && y < rendered.Height();
                const uint8_t* p = inside ? rendered.ScanLine(y) + 3 * x : nullptr;
                for (int c = 0; c < 3; ++c) frames.push_back(inside ? p[c] : 0);
            }
    }
    return frames;
}

// The names are sorted because directory_iterator gives no fixed order. Callers compare the whole
// list, so a temporary or half-written file left behind fails the test too.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Each case exports ten frames, checks the container with ffprobe, then measures the codec's loss.
// The loss is judged against ffmpeg's own loss on the same frames, since a lossy codec cannot be
// compared byte for byte.
TEST(AviExport, MoviesAreTheRenderedFramesWithinTheCodecsLoss) {
    if (!HaveMoviePeers()) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // oracle: ffprobe's fields and packet flags; ffmpeg decodes our movie and its own
    // encoding of the same raw frames, both compared with the frames by PSNR
    struct Case {
        const char* Name;
        int Compression;
        // EditWidth and EditHeight are the size asked for; Width and Height are the size expected
        // in the file, each side rounded up to a multiple of 16. So 500 x 300 becomes 512 x 304,
        // 100 x 50 becomes 112 x 64, and 100 x 60 also becomes 112 x 64.
        int Columns, Rows, EditWidth, EditHeight;
        int Width, Height;
        const char* Codec;
        const char* Tag;
        const char* FfmpegCodec;
    };
    // The sizes cover an image padded a little, one cut at the right and bottom, and one smaller
    // than the movie. For DivX, "-g 1" makes ffmpeg write key frames only, so that its encoding is
    // comparable with ours, which must consist of key frames as well.
    const Case cases[] = {
        {"500 x 300, padded", acMicrosoftVideo1, 500, 300, 500, 300, 512, 304, "msvideo1", "MSVC", "-c:v msvideo1"},
        {"cut to 112 x 64", acMicrosoftVideo1, 500, 300, 100, 50, 112, 64, "msvideo1", "MSVC", "-c:v msvideo1"},
        {"40 x 30 in 112 x 64", acMicrosoftVideo1, 40, 30, 100, 60, 112, 64, "msvideo1", "MSVC", "-c:v msvideo1"},
        {"DivX", acDivX, 500, 300, 500, 300, 512, 304, "mpeg4", "DIVX", "-c:v mpeg4 -vtag DIVX -g 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new folder for each case keeps movie.avi from existing already. No services are
        // installed here, so an existing file would count as a No and the export would return
        // false.
        TempFolder folder;
        auto dataset = MakeImage(folder / "image.dcm", 10, c.Columns, c.Rows);
        ASSERT_TRUE(dataset);
        std::vector<int> progress;
        const std::string avi = folder / "movie.avi";
        ASSERT_TRUE(SaveImageAsAvi(*dataset->Attributes, avi, c.EditWidth, c.EditHeight, c.Compression,
                                   [&](int position) { progress.push_back(position); }));
        // The position counts finished frames from 1, so ten frames report 1 to 10 in order.
        EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        auto fields = ProbeMovie(avi);
        EXPECT_EQ(fields["error"], "");
        EXPECT_EQ(fields["codec_name"], c.Codec);
        EXPECT_EQ(fields["codec_tag_string"], c.Tag);
        EXPECT_EQ(fields["width"], std::to_string(c.Width));
        EXPECT_EQ(fields["height"], std::to_string(c.Height));
        EXPECT_EQ(fields["r_frame_rate"], "25/1");
        EXPECT_EQ(fields["nb_read_frames"], "10");
        // One K for each packet: all ten frames must be key frames, so that a player can start at
        // any of them.
        EXPECT_EQ(PacketKinds(avi), "KKKKKKKKKK");

        // The reference is drawn at the movie's rounded size, not at the size asked for, so the
        // padding takes part in the comparison.
        const std::vector<uint8_t> expected = ExpectedFrames(*dataset->Attributes->ImageData(), c.Width, c.Height);
        WriteFile(folder / "frames.bgr", expected);
        // The raw file has no header, so its width and height must be passed along with it.
        ASSERT_TRUE(EncodeWithFfmpeg(folder / "frames.bgr", c.Width, c.Height, c.FfmpegCodec, folder / "ffmpeg.avi"));
        const std::vector<uint8_t> ours = DecodeBgr(avi), theirs = DecodeBgr(folder / "ffmpeg.avi");
        // Both lengths are asserted before the loop, which would read past the end of a shorter
        // movie. One 512 x 304 frame is 466944 bytes, ten are 4669440.
        ASSERT_EQ(ours.size(), expected.size());
        ASSERT_EQ(theirs.size(), expected.size());
        const size_t frameBytes = size_t(c.Width) * size_t(c.Height) * 3;
        for (int i = 0; i < 10; ++i) {
            const double our = Psnr(ours.data() + i * frameBytes, expected.data() + i * frameBytes, frameBytes);
            const double their = Psnr(theirs.data() + i * frameBytes, expected.data() + i * frameBytes, frameBytes);
            std::cout << c.Name << ", frame " << i << ": PSNR " << our << " dB, ffmpeg's own " << their << " dB\n";
            // The limit is relative, one decibel below ffmpeg's result for the same frame. A frame
            // that is hard to compress lowers both figures, so no fixed threshold has to suit
            // every picture.
            EXPECT_GE(our, their - 1.0) << "frame " << i;
        }
    }
}

TEST(AviExport, TheCompressionDialogHasNoCompressorAndLeavesNoFile) {
    TempFolder folder;
    auto dataset = MakeImage(folder / "image.dcm", 3, 40, 30);
    ASSERT_TRUE(dataset);
    // The size 40 x 30 is a valid one, so the error can come from the choice of compression alone.
    EXPECT_EQ(ErrorOf([&] { SaveImageAsAvi(*dataset->Attributes, folder / "movie.avi", 40, 30, acShowDialog); }),
              "Cannot make compressed stream. No such compressor found");
    EXPECT_EQ(FolderNames(folder.Path()), std::vector<std::string>{"image.dcm"});
}

TEST(AviExport, AFrameThatFailsStillLeavesThePlayableFramesBeforeIt) {
    if (!HaveMoviePeers()) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // oracle: ffprobe reads the file cleanly and counts its frames
    TempFolder folder;
    // Frame 5, counted from 0, is the spoilt one; five good frames come before it and four after
    // it.
    auto dataset = MakeImage(folder / "image.dcm", 10, 64, 48, "5");
    ASSERT_TRUE(dataset);
    // The class is used directly, not through SaveImageAsAvi, so that its state can be looked at
    // after the exception. Attributes is a plain pointer into the data set, which is declared
    // earlier and so outlives the exporter.
    TDicom2AVI avi;
    avi.FileName = folder / "movie.avi";
    avi.Attributes = dataset->Attributes.get();
    int last = 0;
    avi.OnProgress = [&](int position) { last = position; };
    EXPECT_EQ(ErrorOf([&] { avi.Create(64, 48); }), "the RLE header has 0 segments, the image needs 1");
    // Frames 0 to 4 report positions 1 to 5. Frame 5 throws before position 6 is reported.
    EXPECT_EQ(last, 5);
    // Create itself must have closed the file by the time its exception arrives. The exporter is
    // still in scope when ffprobe reads the movie, so its destructor cannot be what finished it.
    EXPECT_FALSE(avi.IsOpen());
    auto fields = ProbeMovie(folder / "movie.avi");
    EXPECT_EQ(fields["error"], "");
    EXPECT_EQ(fields["nb_read_frames"], "5");
    EXPECT_EQ(PacketKinds(folder / "movie.avi"), "KKKKK");
}

TEST(AviExport, TheOverwriteQuestion) {
    TempFolder folder;
    auto dataset = MakeImage(folder / "image.dcm", 2, 40, 30);
    ASSERT_TRUE(dataset);
    const std::string avi = folder / "old movie.avi";
    // Six bytes that are no movie, with a zero among them, so that the comparison covers binary
    // content.
    const std::vector<uint8_t> old{'o', 'l', 'd', 0, 1, 2};
    struct Case {
        const char* Name;
        bool Installed;
        TModalResult Answer;
        bool Written;
    };
    const Case cases[] = {
        {"No", true, mrNo, false},
        {"no services installed", false, mrNone, false},
        {"Yes", true, mrYes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The old file is put back for each case, so no case depends on what the one before it
        // wrote.
        WriteFile(avi, old);
        TScriptedUiServices ui;
        ui.MessageAnswers.push_back(c.Answer);
        // The scope is filled only when the case wants services installed. It is declared after
        // the scripted services, so it is destroyed first and does not outlive the object it
        // refers to.
        std::optional<TUiServicesScope> scope;
        if (c.Installed) scope.emplace(ui);
        // A refusal is a false result, not an exception. Without services nobody can answer, and
        // that counts as No.
        EXPECT_EQ(SaveImageAsAvi(*dataset->Attributes, avi, 40, 30), c.Written);
        if (c.Installed) {
            // Asserted, not merely expected, because the next line takes the first call from the
            // list.
            ASSERT_EQ(ui.Count(TUiCallKind::MessageBox), 1);
            const TUiCall call = ui.CallsOf(TUiCallKind::MessageBox)[0];
            EXPECT_EQ(call.Text, "Overwrite file " + avi + "?");
            EXPECT_EQ(call.Buttons, mbbYesNo);
            EXPECT_EQ(call.Icon, mbiQuestion);
        }
        if (c.Written) {
            EXPECT_NE(ReadFile(avi), old);
            if (HaveMoviePeers()) {
                EXPECT_EQ(ProbeMovie(avi)["nb_read_frames"], "2");
            }
        } else {
            EXPECT_EQ(ReadFile(avi), old);
        }
        // Neither answer may leave a backup or temporary file beside the movie.
        EXPECT_EQ(FolderNames(folder.Path()), (std::vector<std::string>{"image.dcm", "old movie.avi"}));
    }
}

TEST(AviExport, PlacesThatCannotBeWrittenGiveTheCreateErrorAndNoFile) {
    TempFolder folder;
    auto dataset = MakeImage(folder / "image.dcm", 2, 40, 30);
    ASSERT_TRUE(dataset);
    WriteText(folder / "plain.txt", "x");
    std::filesystem::create_directory(folder / "locked");
    // Mode 0500 lets the owner list and enter the folder but create nothing in it. Entering must
    // stay possible, or the exists() check below would throw instead of returning false.
    chmod((folder / "locked").c_str(), 0500);
    // One path has a parent that does not exist, the other a parent that is a plain file.
    std::vector<std::string> places{folder / "missing/movie.avi", folder / "plain.txt/movie.avi"};
    if (geteuid() != 0) places.push_back(folder / "locked/movie.avi");  // root writes anywhere
    for (const std::string& place : places) {
        SCOPED_TRACE(place);
        EXPECT_EQ(ErrorOf([&] { SaveImageAsAvi(*dataset->Attributes, place, 40, 30); }),
                  "Cannot create AVI file. Disk full or file in use?");
        EXPECT_FALSE(std::filesystem::exists(place));
    }
    // a folder of the name: Yes does not delete it, and it is no file to write
    std::filesystem::create_directory(folder / "folder.avi");
    TScriptedUiServices ui;
    // The Yes is needed to get as far as creating the file; a No would end the export with false
    // and no error.
    ui.MessageAnswers.push_back(mrYes);
    TUiServicesScope scope(ui);
    EXPECT_EQ(ErrorOf([&] { SaveImageAsAvi(*dataset->Attributes, folder / "folder.avi", 40, 30); }),
              "Cannot create AVI file. Disk full or file in use?");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.avi"));
    chmod((folder / "locked").c_str(), 0700);
}

TEST(AviExport, SmallImagesAndRefusedSizes) {
    TempFolder folder;
    // one frame, and a 1 x 1 image in a 16 x 16 movie
    for (const auto& [columns, rows, width] : {std::tuple{40, 30, 48}, std::tuple{1, 1, 16}}) {
        SCOPED_TRACE(columns);
        auto dataset = MakeImage(folder / "one.dcm", 1, columns, rows);
        ASSERT_TRUE(dataset);
        // The image file is written anew in each pass, but the movie gets a name of its own, so
        // the second export meets no existing file.
        const std::string avi = folder / ("one" + std::to_string(columns) + ".avi");
        ASSERT_TRUE(SaveImageAsAvi(*dataset->Attributes, avi, columns, rows));
        if (HaveMoviePeers()) {
            auto fields = ProbeMovie(avi);
            EXPECT_EQ(fields["nb_read_frames"], "1");
            EXPECT_EQ(fields["width"], std::to_string(width));
        }
    }
    auto dataset = MakeImage(folder / "image.dcm", 2, 40, 30);
    ASSERT_TRUE(dataset);
    struct Case {
        int Width, Height;
        const char* Error;
    };
    // The values lie on both sides of the range, with 8193 just past its end. The other side is
    // valid in each row, so the message must name the right one.
    const Case cases[] = {
        {0, 30, "The frame width must be from 1 to 8192, not 0"},
        {-5, 30, "The frame width must be from 1 to 8192, not -5"},
        {40, 99999, "The frame height must be from 1 to 8192, not 99999"},
        {8193, 30, "The frame width must be from 1 to 8192, not 8193"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Error);
        EXPECT_EQ(ErrorOf([&] { SaveImageAsAvi(*dataset->Attributes, folder / "refused.avi", c.Width, c.Height); }),
                  c.Error);
        // A refused size must be noticed before the file is created.
        EXPECT_FALSE(std::filesystem::exists(folder / "refused.avi"));
    }
    // the edits' texts
    struct TextCase {
        const char* Text;
        const char* Result;
    };
    const TextCase texts[] = {
        {"500", "500"},
        {"8192", "8192"},
        {"1", "1"},
        {"abc", "Image Width: \"abc\" is not a whole number from 1 to 8192"},
        {"0", "Image Width: \"0\" is not a whole number from 1 to 8192"},
        {"-5", "Image Width: \"-5\" is not a whole number from 1 to 8192"},
        {"99999", "Image Width: \"99999\" is not a whole number from 1 to 8192"},
        {"", "Image Width: \"\" is not a whole number from 1 to 8192"},
        {"12.5", "Image Width: \"12.5\" is not a whole number from 1 to 8192"},
    };
    for (const TextCase& t : texts) {
        std::string result;
        try {
            // The accepted number is turned back into text, so that one comparison serves both the
            // values and the error messages.
            result = std::to_string(AviFrameSide(t.Text, "Image Width:"));
        } catch (const EConvertError& e) {
            result = e.Message;
        }
        EXPECT_EQ(result, t.Result);
    }
    // no image at all
    TDicomAttributes none;
    // The size is valid, so the lack of an image is what gets refused, again before a file
    // appears.
    EXPECT_EQ(ErrorOf([&] { SaveImageAsAvi(none, folder / "none.avi", 40, 30); }), "none pixel data");
    EXPECT_FALSE(std::filesystem::exists(folder / "none.avi"));
}

// Opened again without CloseAvi, to a place that cannot be written: the open file is
// finished with its frame, and the failed open touches none of its freed streams (ASan).
TEST(AviExport, OpeningAgainFinishesTheOpenFileFirst) {
    TempFolder folder;
    TDicom2AVI avi;
    // No Attributes are set: the frames come through AddFrame, and the bitmap below has exactly
    // this size. Both sides are multiples of 16 already.
    avi.FrameWidth = 32;
    avi.FrameHeight = 16;
    avi.FileName = folder / "first.avi";
    ASSERT_TRUE(avi.OpenAvi());
    TBitmap frame;
    frame.SetSize(32, 16);
    avi.AddFrame(frame);
    // The new name matters to the next OpenAvi only; the open movie stays first.avi.
    avi.FileName = folder / "missing/second.avi";
    EXPECT_EQ(ErrorOf([&] { avi.OpenAvi(); }), "Cannot create AVI file. Disk full or file in use?");
    EXPECT_FALSE(avi.IsOpen());
    // Closing after the failed open must do nothing more, as there is no open file left.
    avi.CloseAvi();
    // A count of 1 shows that the first movie was completed and not just abandoned.
    if (HaveMoviePeers()) EXPECT_EQ(ProbeMovie(folder / "first.avi")["nb_read_frames"], "1");
}

TEST(AviExport, Dib24IsBottomUpWithPaddedRows) {
    TBitmap bitmap(3, 2);
    // Red differs in all six pixels (0, 10, 20 and 100, 110, 120), so swapped rows or columns
    // show, and the constant blue 7 shows a wrong channel order.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) bitmap.SetPixel(x, y, Color32(uint8_t(10 * x + 100 * y), uint8_t(1 + x), 7));
    TBitmapInfoHeader header;
    // The header and the bits start with leftovers, which GetDib24 must replace and not add to.
    header.biClrUsed = 99;
    std::vector<uint8_t> bits{1, 2, 3};
    GetDib24(bitmap, header, bits);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, BI_RGB);
    // A row of 3 pixels is 9 bytes, padded to 12 so that it ends on a multiple of 4; two rows make
    // 24.
    EXPECT_EQ(header.biSizeImage, 24u);
    EXPECT_EQ(header.biClrUsed, 0u);
    // B, G, R; the bottom row first; 9 bytes and 3 of padding a row
    const std::vector<uint8_t> expected{7, 1, 100, 7, 2, 110, 7, 3, 120, 0, 0, 0,
                                        7, 1, 0,   7, 2, 10,  7, 3, 20,  0, 0, 0};
    EXPECT_EQ(bits, expected);
    TBitmapInfoHeader sized;
    GetDib24Header(TBitmap(500, 300), sized);
    // 500 pixels are 1500 bytes, a multiple of 4 already, so no padding is added. The 5 pixels
    // below take 15 bytes and are padded to 16.
    EXPECT_EQ(sized.biSizeImage, 300u * 1500u);
    GetDib24Header(TBitmap(5, 1), sized);
    EXPECT_EQ(sized.biSizeImage, 16u);
}

} // namespace
} // namespace vistrel
