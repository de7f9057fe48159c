// The MPEG-1 writer: streams checked by ffprobe and ffmpeg's decoder, decoded planes
// against the conversion formulas in numpy, the DCT against a floating-point one in
// numpy, hand-made bits of the standard's code tables, the movie export and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/pictures/DCM_MpegWrite.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Streams.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// The tools are named by full path, so the search path plays no part. Tests that run them ask
// HasTool first and skip when one is missing.
const std::string Ffprobe = "/usr/bin/ffprobe";
const std::string Ffmpeg = "/usr/bin/ffmpeg";
const std::string Convert = "/usr/bin/convert-im6.q16";

std::string Oracle() { return SourcePath("tests/pictures/mpeg_oracle.py"); }

// ImageMagick is left out of this check because only the tests that need its pictures ask for
// Convert as well.
bool HavePeers() { return HasTool(Ffprobe) && HasTool(Ffmpeg); }

// Bytes from hexadecimal digits and bit strings: "h:" starts hex, "b:" bits; blanks
// are ignored; the bits are packed from the most significant and padded with zeros.
std::vector<uint8_t> Bytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    bool hex = true;
    // 8 means that no byte is open, so the first bit of a section appends a fresh zero byte before
    // it is stored.
    int used = 8;
    std::string digits;
    // Digits are gathered across blanks and turned into bytes in pairs; an odd last digit is
    // dropped. Clearing the digits makes a second call add nothing, so the call at the end of the
    // function is harmless after a bit section.
    auto flushHex = [&] {
        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        digits.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A lower-case b counts as a prefix only when a colon follows, otherwise it stays a hex
        // digit. Pending hex goes out first to keep the byte order, and resetting the bit count
        // starts the new section on a byte boundary. "h:01 b:101" becomes 01 A0: the three bits
        // give 0x80 and 0x20, and the rest of the byte stays zero.
        if ((c == 'h' || c == 'b') && i + 1 < text.size() && text[i + 1] == ':') {
            flushHex();
            hex = c == 'h';
            used = 8;
            ++i;
        } else if (c == ' ') {
            continue;
        } else if (hex) {
            digits += c;
        } else {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if (c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> used);
            ++used;
        }
    }
    flushHex();
    return bytes;
}

std::vector<uint8_t> Contents(TMemoryStream& stream) {
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    return {p, p + stream.GetSize()};
}

// Two digits stand for each byte, so byte n begins at index 2n of the text. The group test turns
// search hits into byte offsets by this rule.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

TBitmap Filled(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    TBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, Color32(r, g, b));
    return bitmap;
}

TBitmap FromPnm(const PnmImage& image) {
    TBitmap bitmap(image.Width, image.Height);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            bitmap.SetPixel(x, y, Color32(image.At(x, y, 0), image.At(x, y, 1), image.At(x, y, 2)));
    return bitmap;
}

PnmImage ToPnm(const TBitmap& bitmap) {
    PnmImage image{bitmap.Width(), bitmap.Height(), 3, {}};
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            // The colour word holds red in bits 16 to 23, green in bits 8 to 15 and blue in the
            // lowest eight. The casts cut off the rest, and the samples are pushed in the red,
            // green, blue order of a PPM file.
            const TColor32 c = bitmap.GetPixel(x, y);
            image.Pixels.push_back(uint8_t(c >> 16));
            image.Pixels.push_back(uint8_t(c >> 8));
            image.Pixels.push_back(uint8_t(c));
        }
    return image;
}

// ImageMagick's built-in picture, resized to width x height when both are given.
PnmImage BuiltIn(const std::string& name, const std::string& folder, int width = 0, int height = 0) {
    // The size is part of the file name, so two sizes of one picture in the same folder do not
    // overwrite each other. The natural size is filed as 0x0.
    const std::string out = folder + "/" + name + std::to_string(width) + "x" + std::to_string(height) + ".ppm";
    std::string command = Quote(Convert) + " " + name + ":";
    // The exclamation mark makes ImageMagick ignore the aspect ratio. Without it the result could
    // be smaller than asked in one direction, and Frame would then read outside the photo.
    if (width > 0) command += " -resize " + std::to_string(width) + "x" + std::to_string(height) + "!";
    RunCommand(command + " -depth 8 " + Quote("ppm:" + out) + " 2>/dev/null");
    return ReadPnm(out);
}

enum class TContent { Photo, Ramp, Noise };

// Frame index of a moving picture of the content.
TBitmap Frame(TContent content, const PnmImage& photo, int width, int height, int index) {
    // The result depends only on the arguments, so a frame can be made again bit for bit. The
    // photo is read for Photo alone and must then cover width x height; for the other contents an
    // empty image will do.
    TBitmap bitmap(width, height);
    // Seeding with the index gives every noise frame its own pattern, the same in each run.
    std::mt19937 random(static_cast<uint32_t>(index + 1));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + 3 * x;
            switch (content) {
            case TContent::Photo: {
                // The photo moves three columns to the left per frame and wraps round: at width
                // 100, frame 34 takes its column 0 from column 102 % 100 = 2.
                const int sx = (x + 3 * index) % width;
                // A 24-bit scan line stores blue, green, red, while the photo's channels count
                // from red, hence the reversed channel numbers.
                p[0] = photo.At(sx, y, 2);
                p[1] = photo.At(sx, y, 1);
                p[2] = photo.At(sx, y, 0);
                break;
            }
            case TContent::Ramp:
                // The lower bound of 1 avoids a division by zero for a picture one column wide.
                // Otherwise the last column reaches exactly 255.
                p[0] = uint8_t((x * 255) / std::max(width - 1, 1));
                p[1] = uint8_t((y * 255) / std::max(height - 1, 1));
                p[2] = uint8_t(((x + y) * 4 + 5 * index) & 255);
                break;
            case TContent::Noise:
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(random() & 255);
                break;
            }
        }
    }
    return bitmap;
}

std::map<std::string, std::string> Probe(const std::string& file) {
    // Counting frames makes ffprobe decode the whole stream, so nb_read_frames is what was really
    // found and not a header value. The output is plain key=value lines; a key that is absent
    // reads as an empty string in the map and fails the caller's comparison.
    const CommandResult r = RunCommand(Quote(Ffprobe) +
                                       " -v error -count_frames -select_streams v:0 -show_entries "
                                       "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
                                       Quote(file));
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.Output);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

std::string PictureTypes(const std::string& file) {
    // ffprobe prints one letter per frame on its own line. With line ends and commas removed,
    // three intra frames read "III", which can be compared with a string of the expected length.
    std::string types = RunCommand(Quote(Ffprobe) + " -v error -select_streams v:0 -show_entries frame=pict_type "
                                                    "-of csv=p=0 " +
                                   Quote(file))
                            .Output;
    types.erase(std::remove_if(types.begin(), types.end(), [](char c) { return c == '\n' || c == ','; }),
                types.end());
    return types;
}

// ffmpeg's decoding errors (empty when it decodes cleanly) and its exit code.
CommandResult Decode(const std::string& file) {
    // -xerror turns a decoding error into a failing exit code, and the null output discards the
    // pictures. The error stream is merged into the output so that the caller can check that no
    // message was printed.
    return RunCommand(Quote(Ffmpeg) + " -nostdin -v error -xerror -i " + Quote(file) + " -f null - 2>&1");
}

bool DecodeYuv(const std::string& file, const std::string& yuv) {
    // Passthrough writes each decoded frame once, with none repeated or dropped to suit a frame
    // rate, so the file size gives the frame count. -y lets a caller that loops reuse the same
    // output name.
    return RunCommand(Quote(Ffmpeg) + " -nostdin -v error -i " + Quote(file) +
                      " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y " + Quote(yuv) + " 2>&1")
               .ExitCode == 0;
}

// ---- streams, checked by ffprobe and ffmpeg's decoder

struct StreamCase {
    const char* Name;
    // RateIndex is both the argument for TMpeg::Init and the index into ProbedRates.
    int Width, Height, RateIndex, Frames, Quantiser;
    TContent Content;
};

// Indexed from 0, while the rate code in the sequence header is one higher: index 2 stands for 25
// frames per second and is written as code 3.
const char* const ProbedRates[8] = {"24000/1001", "24/1", "25/1", "30000/1001", "30/1", "50/1", "60000/1001", "60/1"};

TEST(MpegWriteStreams, FfprobeAndFfmpegAcceptEveryStream) {
    if (!HavePeers() || !HasTool(Convert)) GTEST_SKIP() << "ffmpeg, ffprobe or ImageMagick missing";
    // oracle: ffprobe (codec, size, rate, frame count, picture types), ffmpeg -xerror
    const StreamCase cases[] = {
        {"16x16 noise", 16, 16, 0, 1, 1, TContent::Noise},
        {"32x16 ramp", 32, 16, 1, 26, 8, TContent::Ramp},
        {"100x60 photo", 100, 60, 2, 60, 1, TContent::Photo},
        {"352x288 photo", 352, 288, 3, 26, 31, TContent::Photo},
        {"512x512 noise", 512, 512, 4, 1, 1, TContent::Noise},
        {"100x60 noise", 100, 60, 5, 60, 31, TContent::Noise},
        {"352x288 ramp", 352, 288, 6, 1, 8, TContent::Ramp},
        {"512x512 photo", 512, 512, 7, 26, 8, TContent::Photo},
        {"32x16 noise 60 frames", 32, 16, 7, 60, 1, TContent::Noise},
        {"16x16 ramp 26 frames", 16, 16, 2, 26, 31, TContent::Ramp},
    };
    // The cases use each of the eight rate indexes once and the quantisers 1, 8 and 31. 100x60 is
    // not a multiple of 16 either way, so its edge macroblocks are only partly covered by the
    // picture, yet the probed size must still be 100x60.
    TempFolder folder;
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const PnmImage photo = c.Content == TContent::Photo ? BuiltIn("logo", folder.Path(), c.Width, c.Height)
                                                            : PnmImage{};
        ASSERT_TRUE(c.Content != TContent::Photo || photo.Width == c.Width);
        const std::string file = folder / "movie.mpg";
        {
            // The inner block closes the file before ffprobe and ffmpeg open it; otherwise they
            // might read a movie whose end is not yet on disk.
            TFileStream out(file, TFileMode::fmCreate);
            TMpeg mpeg;
            mpeg.Init(c.Width, c.Height, c.Quantiser, 0, c.RateIndex, out);
            for (int i = 0; i < c.Frames; ++i) mpeg.AddFrame(Frame(c.Content, photo, c.Width, c.Height, i));
            mpeg.Close();
        }
        auto fields = Probe(file);
        EXPECT_EQ(fields["codec_name"], "mpeg1video");
        EXPECT_EQ(fields["width"], std::to_string(c.Width));
        EXPECT_EQ(fields["height"], std::to_string(c.Height));
        EXPECT_EQ(fields["r_frame_rate"], ProbedRates[c.RateIndex]);
        EXPECT_EQ(fields["nb_read_frames"], std::to_string(c.Frames));
        // The writer makes intra pictures only, so a stream of n frames must report n times I.
        EXPECT_EQ(PictureTypes(file), std::string(size_t(c.Frames), 'I'));
        const CommandResult decoded = Decode(file);
        EXPECT_EQ(decoded.ExitCode, 0);
        EXPECT_EQ(decoded.Output, "");
    }
}

TEST(MpegWriteStreams, ThirtyTwoBitFramesCodeLikeTwentyFourBitOnes) {
    const TBitmap frame = Frame(TContent::Ramp, {}, 48, 32, 3);
    TPlmBitmap32 frame32;
    AssignBitmap(frame32, frame);
    TMemoryStream a, b;
    TMpeg first, second;
    first.Init(48, 32, 4, 0, 2, a);
    first.AddFrame(frame);
    first.Close();
    second.Init(48, 32, 4, 0, 2, b);
    second.AddFrame(frame32);
    second.Close();
    EXPECT_EQ(Hex(Contents(a)), Hex(Contents(b)));
    // Guards against two equal but empty streams. The sequence header takes 12 bytes, the group
    // header 8, the ending 8, a picture header 8 and one slice start code 4, which makes 40;
    // anything above that is coded picture data.
    EXPECT_GT(a.GetSize(), 40);
}

// ---- fidelity: ffmpeg's decoded planes against the conversion formulas in numpy

TEST(MpegWriteFidelity, DecodedPlanesMatchTheConversionAtQuantiserOne) {
    if (!HavePeers() || !HasTool(Convert)) GTEST_SKIP() << "ffmpeg or ImageMagick missing";
    // oracle: ffmpeg's yuv420p output; numpy evaluates Y, Cb and Cr on the same bitmap
    TempFolder folder;
    struct Source {
        std::string Name;
        TBitmap Bitmap;
        // The lowest accepted chroma PSNR in decibels; a source may override it as the last member
        // of its initialiser.
        double ChromaFloor = 35.0;
    };
    std::vector<Source> sources;
    for (const char* file : {"CT_small.dcm", "MR_small.dcm", "SC_rgb_rle.dcm"}) {
        TDicomDataset dataset;
        RegisterDicomImageMaker();
        ASSERT_TRUE(dataset.LoadFromFile(PydicomTestFiles() + file)) << file;
        TDicomImage* image = dataset.Attributes->ImageData();
        ASSERT_NE(image, nullptr) << file;
        TBitmap rendered;
        ASSERT_TRUE(DrawToBitmap(*image, rendered, false)) << file;
        // saturated colour bands: chroma steps whose coefficients pass the level limit
        // of 255 at quantiser 1
        sources.push_back({file, rendered, std::string(file) == "SC_rgb_rle.dcm" ? 34.0 : 35.0});
    }
    sources.push_back({"logo: 640x480", FromPnm(BuiltIn("logo", folder.Path()))});
    sources.push_back({"rose: 70x46", FromPnm(BuiltIn("rose", folder.Path()))});
    sources.push_back({"ramp 100x60 with edge strips", Frame(TContent::Ramp, {}, 100, 60, 0)});
    // even rows red and green, odd rows blue: chroma must come from the even rows' pairs
    TBitmap stripes(32, 32);
    // Blue is found in odd rows only. A writer that mixed both rows of a 2x2 square would raise Cb
    // clearly above the value of the red and green pair, and the chroma PSNR would fall below the
    // floor.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            stripes.SetPixel(x, y, y % 2 ? Color32(0, 0, 255) : x % 2 ? Color32(0, 255, 0) : Color32(255, 0, 0));
    sources.push_back({"row stripes 32x32", stripes});

    for (const Source& s : sources) {
        SCOPED_TRACE(s.Name);
        ASSERT_FALSE(s.Bitmap.Empty());
        const std::string mpg = folder / "f.mpg", yuv = folder / "f.yuv", ppm = folder / "f.ppm";
        {
            TFileStream out(mpg, TFileMode::fmCreate);
            TMpeg mpeg;
            // Quantiser 1 loses the least in coding, so what the PSNR measures is mainly the
            // colour conversion.
            mpeg.Init(s.Bitmap.Width(), s.Bitmap.Height(), 1, 0, 2, out);
            mpeg.AddFrame(s.Bitmap);
            mpeg.Close();
        }
        // The oracle gets the very bitmap that was coded, so its own Y, Cb and Cr start from the
        // same samples.
        WritePnm(ppm, ToPnm(s.Bitmap));
        ASSERT_TRUE(DecodeYuv(mpg, yuv));
        std::istringstream result(RunPython(Oracle(), {"planes", ppm, yuv}).Output);
        // The starting values fail the limits below, so a number that was never read could not
        // pass as a good one.
        double yPsnr = 0, yMean = 99, cbPsnr = 0, crPsnr = 0;
        ASSERT_TRUE(result >> yPsnr >> yMean >> cbPsnr >> crPsnr);
        EXPECT_GE(yPsnr, 40.0);
        // The mean catches a constant shift that the PSNR lets through: with a peak of 255, an
        // error of 2 in every sample has a squared error of 4 and still gives about 42 dB, above
        // the floor of 40.
        EXPECT_LE(std::abs(yMean), 1.0);
        EXPECT_GE(cbPsnr, s.ChromaFloor);
        EXPECT_GE(crPsnr, s.ChromaFloor);
    }
}

// ---- bit-exact pieces: the bits written by hand from the standard's tables

TEST(MpegWriteBits, HeadersAndAGreyPictureAreTheStandardsBits) {
    struct Case {
        const char* Name;
        int Width, Height, Frames;
        std::string Expected;
    };
    // Four zero bytes stand before the sequence end code. The leading "h:" also closes a bit
    // section: the grey picture has 37 bits, so three zero bits fill its fifth byte before these
    // zeros begin.
    const std::string end = "h:00000000 000001B7";
    const Case cases[] = {
        // 352 = 0x160, 288 = 0x120, square pixels, rate code 3, bit rate 0x3FFFF, marker,
        // VBV 32, three zero flags; the GOP of frame 0 (time code 0, closed); the end
        {"sequence header 352x288 rate 2", 352, 288, 0,
         "h:000001B3 160120 13 FFFFE100 000001B8 00080040" + end},
        // picture: temporal reference 0, type I, VBV delay FFFF; slice: quantiser 1;
        // macroblock "1" "1"; Y 126: DC size 2 "01", difference -2 as "01", end of block
        // "10"; three more Y blocks of difference 0 ("100" "10"); Cb and Cr 128: "00" "10"
        {"grey 128 picture 16x16", 16, 16, 1,
         "h:000001B3 010010 13 FFFFE100 000001B8 00080040 00000100 000FFFF8 00000101"
         "b:00001 0 1 1 01 01 10 100 10 100 10 100 10 00 10 00 10" + end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream out;
        TMpeg mpeg;
        mpeg.Init(c.Width, c.Height, 1, 0, 2, out);
        // With no frames the loop adds nothing, yet the headers are still expected: Init produces
        // the sequence and group headers, and Close the ending.
        for (int i = 0; i < c.Frames; ++i) mpeg.AddFrame(Filled(c.Width, c.Height, 128, 128, 128));
        mpeg.Close();
        EXPECT_EQ(Hex(Contents(out)), Hex(Bytes(c.Expected)));
    }
}

TEST(MpegWriteBits, GreyPictureDecodesToY126AndChroma128) {
    if (!HavePeers()) GTEST_SKIP() << "ffmpeg missing";
    TempFolder folder;
    const std::string mpg = folder / "grey.mpg", yuv = folder / "grey.yuv";
    {
        TFileStream out(mpg, TFileMode::fmCreate);
        TMpeg mpeg;
        mpeg.Init(32, 16, 1, 0, 2, out);
        mpeg.AddFrame(Filled(32, 16, 128, 128, 128));
        mpeg.Close();
    }
    ASSERT_TRUE(DecodeYuv(mpg, yuv));
    const std::vector<uint8_t> planes = ReadFile(yuv);
    // In 4:2:0 the luma plane has 32 x 16 = 512 samples and the two chroma planes 16 x 8 = 128
    // each, 768 bytes in all for one frame.
    ASSERT_EQ(planes.size(), 32u * 16u * 3u / 2u);
    // Grey 128 in video range is 16 + 219 x 128 / 255 = 125.9, so Y is 126, while equal red, green
    // and blue leave both chroma planes at 128. At quantiser 1 a flat picture comes back exactly,
    // hence no tolerance.
    EXPECT_EQ(std::count(planes.begin(), planes.begin() + 512, 126), 512);
    EXPECT_EQ(std::count(planes.begin() + 512, planes.end(), 128), 256);
}

TEST(MpegWriteBits, FrameTwentySixAtTwentyFivePerSecondStartsAGroup) {
    TMemoryStream out;
    TMpeg mpeg;
    mpeg.Init(16, 16, 1, 0, 2, out);
    // Frames 0 to 25 fill the first group and the 27th, with index 26, opens the second. One frame
    // fewer would leave a single group.
    for (int i = 0; i < 27; ++i) mpeg.AddFrame(Filled(16, 16, 128, 128, 128));
    mpeg.Close();
    const std::string stream = Hex(Contents(out));
    std::vector<size_t> groups, pictures;
    // The search runs over hex digits, so a hit at an odd index straddles two bytes and is no
    // start code. Even indexes are halved into byte offsets.
    for (size_t at = 0; (at = stream.find("000001B8", at)) != std::string::npos; at += 2)
        if (at % 2 == 0) groups.push_back(at / 2);
    for (size_t at = 0; (at = stream.find("00000100", at)) != std::string::npos; at += 2)
        if (at % 2 == 0) pictures.push_back(at / 2);
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(pictures.size(), 27u);
    EXPECT_EQ(std::count_if(pictures.begin(), pictures.end(), [&](size_t p) { return p < groups[1]; }), 26);
    // time code 0:00:01:01, closed; then the picture with temporal reference 0
    EXPECT_EQ(stream.substr(2 * groups[1], 32), "000001B800082" "0C0" "00000100000FFFF8");
    // the picture before it is the first group's 26th: temporal reference 25
    EXPECT_EQ(stream.substr(2 * pictures[25], 16), "00000100064FFFF8");
}

TEST(MpegWriteBits, CoefficientsUseTheCodeTablesAndEscapes) {
    // (zigzag position, level) pairs of one Y block with DC 128 (difference 0: "100");
    // each code is followed by its sign bit; escapes: 000001, run (6 bits), level
    struct Case {
        const char* Name;
        // Positions count along the zigzag scan from 0, the DC. The run that is coded is the
        // number of zero positions skipped: a lone level at position 27 passes positions 1 to 26
        // and so has run 26.
        std::vector<std::pair<int, int>> Levels;
        std::string Bits;
    };
    const Case cases[] = {
        {"0,1 and 0,-1", {{1, 1}, {2, -1}}, "100 11 0 11 1 10"},
        {"1,1", {{2, 1}}, "100 011 0 10"},
        {"0,2 then 2,1", {{1, 2}, {4, 1}}, "100 0100 0 0101 0 10"},
        {"0,31 (14 bits)", {{1, 31}}, "100 00000000010000 0 10"},
        {"26,1 (13 bits)", {{27, -1}}, "100 0000000011011 1 10"},
        {"0,32 escaped", {{1, 32}}, "100 000001 000000 00100000 10"},
        {"27,1 escaped", {{28, 1}}, "100 000001 011011 00000001 10"},
        {"62,1 escaped", {{63, 1}}, "100 000001 111110 00000001 10"},
        {"0,127", {{1, 127}}, "100 000001 000000 01111111 10"},
        {"0,-127", {{1, -127}}, "100 000001 000000 10000001 10"},
        {"0,128 in 16 bits", {{1, 128}}, "100 000001 000000 00000000 10000000 10"},
        {"0,-128 in 16 bits", {{1, -128}}, "100 000001 000000 10000000 10000000 10"},
        {"0,-255 in 16 bits", {{1, -255}}, "100 000001 000000 10000000 00000001 10"},
    };
    // Maps a scan position to the index row x 8 + column. Blocks are handed over in natural order,
    // so position 2 is stored at index 8, the first column of the second row.
    constexpr int ZigZagNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                       12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                       35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                       58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::array<int, 64> block{};
        block[0] = 128;
        for (auto [position, level] : c.Levels) block[size_t(ZigZagNatural[position])] = level;
        TMemoryStream out;
        // Each case needs a new stream, because the DC predictor starts at 128 and then follows
        // the last block of its kind. A reused stream would code another difference.
        TMpegStream stream;
        stream.Attach(&out);
        stream.CodeCoefficients(block, MpegBlockY);
        // Flush pads the last byte with zeros, just as Bytes does. The first case has 11 bits,
        // 10011011 and 110, and comes out as 9B C0. Without the flush the bits would stay in the
        // buffer.
        stream.Flush();
        EXPECT_EQ(Hex(Contents(out)), Hex(Bytes("b:" + c.Bits)));
    }
}

TEST(MpegWriteBits, DcDifferencesUseTheSizeTablesAndOnesComplement) {
    // predictor 128; kind 0 luminance, 1 and 2 chrominance
    struct Case {
        int Kind, Dc;
        std::string Bits;
    };
    // The size is the number of bits of the absolute difference, and a negative difference d of
    // size n is sent as d + 2^n - 1. For -4 the size is 3 and the bits are -4 + 7 = 3, or 011; for
    // -128 they are -128 + 255 = 127, or 01111111.
    const Case cases[] = {
        {0, 129, "00 1 10"},               // size 1
        {0, 127, "00 0 10"},               // -1: one's complement 0
        {0, 0, "1111110 01111111 10"},     // -128: size 8
        {0, 255, "111110 1111111 10"},     // 127: size 7
        {1, 128, "00 10"},                 // size 0
        {1, 0, "11111110 01111111 10"},    // size 8
        {2, 131, "10 11 10"},              // 3: size 2
        {2, 124, "110 011 10"},            // -4: size 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bits);
        std::array<int, 64> block{};
        block[0] = c.Dc;
        TMemoryStream out;
        TMpegStream stream;
        stream.Attach(&out);
        stream.CodeCoefficients(block, c.Kind);
        stream.Flush();
        EXPECT_EQ(Hex(Contents(out)), Hex(Bytes("b:" + c.Bits)));
    }
}

TEST(MpegWriteBits, AnAcLevelOf300IsCodedAs255WithTheLongEscape) {
    for (int sign : {1, -1}) {
        std::array<int, 64> block{};
        block[0] = 1024;        // DC 128
        block[1] = sign * 600;  // 8 x 600 / 16 = 300
        // The limit is applied while quantising, since the long escape reaches no further than
        // 255. CodeCoefficients does not clamp but throws on a larger level, so blocks have to
        // pass through MpegQuantiseIntra first.
        MpegQuantiseIntra(block, 1);
        EXPECT_EQ(block[0], 128);
        EXPECT_EQ(block[1], sign * 255);
        TMemoryStream out;
        TMpegStream stream;
        stream.Attach(&out);
        stream.CodeCoefficients(block, MpegBlockY);
        stream.Flush();
        // The long escape puts 00 or 80 before the low eight bits of the level: 255 is sent as 00
        // FF, and -255 as 80 01 because -255 + 256 = 1.
        EXPECT_EQ(Hex(Contents(out)), Hex(Bytes(sign > 0 ? "b:100 000001 000000 00000000 11111111 10"
                                                         : "b:100 000001 000000 10000000 00000001 10")));
    }
}

TEST(MpegWriteBits, QuantisationRoundsHalvesAwayFromZero) {
    // default intra matrix: entry 1 is 16, entry 2 is 19, entry 63 is 83
    std::array<int, 64> block{};
    block[0] = 12;    // 12 / 8 = 1.5 -> 2
    block[1] = 3;     // (24 + 8) / 16 = 2
    block[2] = -19;   // (-152 - 9) / 19 = -8.47 -> -8
    block[8] = 1;     // (8 + 8) / 16 = 1
    block[63] = 10;   // (80 + 41) / 83 -> 1
    // Half the divisor, cut to a whole number, is added with the sign of the coefficient, and the
    // division then truncates toward zero. For the divisors 19 and 83 the halves are 9 and 41,
    // which is why the last entry is 121 / 83 and becomes 1.
    MpegQuantiseIntra(block, 1);
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(block[1], 2);
    EXPECT_EQ(block[2], -8);
    EXPECT_EQ(block[8], 1);
    EXPECT_EQ(block[63], 1);
    std::array<int, 64> scaled{};
    scaled[1] = 100;  // q 8: (800 + 64) / 128 = 6
    MpegQuantiseIntra(scaled, 8);
    EXPECT_EQ(scaled[1], 6);
}

// A memory stream that keeps the size of every write.
class TWriteSizes : public TMemoryStream {
public:
    // Notes the size and then passes the data on to the base class, so both the sizes and the
    // contents can be checked.
    int64_t Write(const void* buffer, int64_t count) override {
        Sizes.push_back(count);
        return TMemoryStream::Write(buffer, count);
    }
    std::vector<int64_t> Sizes;
};

TEST(MpegWriteBits, TheStreamGetsWholeBuffersAndOneFlush) {
    TWriteSizes out;
    // The writer holds on to the stream from Init until Close, so the stream is declared first and
    // outlives it.
    TMpeg mpeg;
    mpeg.Init(64, 64, 1, 0, 2, out);
    EXPECT_TRUE(out.Sizes.empty()) << "headers wait in the buffer";
    // Noise at quantiser 1 codes badly, so four small frames are enough to fill the buffer at
    // least once.
    for (int i = 0; i < 4; ++i) mpeg.AddFrame(Frame(TContent::Noise, {}, 64, 64, i));
    mpeg.Close();
    ASSERT_GE(out.Sizes.size(), 2u);
    // Every write but the last must be exactly one full buffer; the last carries the remainder
    // that Close flushes, at least one byte and at most a full buffer.
    for (size_t i = 0; i + 1 < out.Sizes.size(); ++i) EXPECT_EQ(out.Sizes[i], TMpegStream::BufferSize) << i;
    EXPECT_GT(out.Sizes.back(), 0);
    EXPECT_LE(out.Sizes.back(), TMpegStream::BufferSize);
    const std::vector<uint8_t> bytes = Contents(out);
    EXPECT_EQ(Hex({bytes.end() - 4, bytes.end()}), "000001B7");

    TWriteSizes empty;
    TMpegStream stream;
    stream.Attach(&empty);
    stream.Flush();
    EXPECT_TRUE(empty.Sizes.empty()) << "an empty buffer writes nothing";
}

// ---- the integer DCT against numpy's floating-point DCT-II

TEST(MpegWriteDct, IntegerDctFollowsTheFloatingPointOne) {
    // flat blocks: no AC term, and the DC quantises to the sample value
    // oracle: numpy, F(u, v) = C(u) C(v) / 4 sum f(x, y) cos((2x + 1) u pi / 16) cos((2y + 1) v pi / 16)
    TempFolder folder;
    std::vector<int32_t> data;
    std::mt19937 random(7);
    // The transform works in place, so it runs on a copy. Each record is the 64 samples followed
    // by the 64 coefficients, 128 integers of 32 bits, which is the layout the oracle reads.
    auto add = [&](const std::array<int, 64>& samples) {
        std::array<int, 64> out = samples;
        MpegForwardDct(out);
        data.insert(data.end(), samples.begin(), samples.end());
        data.insert(data.end(), out.begin(), out.end());
    };
    for (int i = 0; i < 2000; ++i) {
        std::array<int, 64> samples;
        for (int& s : samples) s = int(random() & 255);
        add(samples);
    }
    for (int v = 0; v < 256; ++v) {
        std::array<int, 64> flat;
        flat.fill(v);
        add(flat);
        std::array<int, 64> out = flat;
        MpegForwardDct(out);
        EXPECT_TRUE(std::all_of(out.begin() + 1, out.end(), [](int f) { return f == 0; })) << v;
        MpegQuantiseIntra(out, 1);
        // The DC of a flat block is 64 v / 8 = 8 v, and quantising divides it by 8: v = 200 gives
        // 1600 and then 200 again. A DC that is up to 3 off still rounds back to v.
        EXPECT_EQ(out[0], v) << "quantised DC of a flat block";
    }
    WriteFile(folder / "blocks", data.data(), data.size() * sizeof(int32_t));
    std::istringstream result(RunPython(Oracle(), {"dct", folder / "blocks"}).Output);
    double worst = 99, worstFlat = 99;
    ASSERT_TRUE(result >> worst >> worstFlat);
    // two passes that truncate toward zero, cosines to 12 bits: up to 4 below or above
    EXPECT_LE(worst, 4.0);
    EXPECT_LE(worstFlat, 4.0);
}

// ---- the movie export

TEST(MpegWriteMovie, SaveImageAsMpegWritesEveryFrameCentred) {
    if (!HavePeers()) GTEST_SKIP() << "ffmpeg missing";
    // oracle: pydicom makes the image, ffprobe and ffmpeg read the movie
    TempFolder folder;
    const std::string dcm = folder / "movie.dcm", mpg = folder / "movie.mpg", yuv = folder / "movie.yuv";
    // The arguments after the file are frames, columns and rows: ten frames of 100 x 60.
    ASSERT_EQ(RunPython(Oracle(), {"movie", dcm, "10", "100", "60"}).ExitCode, 0);
    RegisterDicomImageMaker();
    TDicomDataset dataset;
    ASSERT_TRUE(dataset.LoadFromFile(dcm));
    SaveImageAsMpeg(*dataset.Attributes, mpg);
    auto fields = Probe(mpg);
    EXPECT_EQ(fields["codec_name"], "mpeg1video");
    // The export rounds each side up to a multiple of 16: 100 becomes 112 and 60 becomes 64.
    // Unlike the plain writer, which keeps 100x60 in the header, the movie itself has the larger
    // size.
    EXPECT_EQ(fields["width"], "112");
    EXPECT_EQ(fields["height"], "64");
    EXPECT_EQ(fields["r_frame_rate"], "25/1");
    EXPECT_EQ(fields["nb_read_frames"], "10");
    ASSERT_TRUE(DecodeYuv(mpg, yuv));
    const std::vector<uint8_t> planes = ReadFile(yuv);
    const size_t frameBytes = 112 * 64 * 3 / 2;
    ASSERT_EQ(planes.size(), 10 * frameBytes);
    int previous = -1;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // Each frame is stored as its Y plane followed by the two chroma planes, so this points at
        // the luma of frame i and the index is row x 112 + column.
        const uint8_t* y = planes.data() + size_t(i) * frameBytes;
        // 6 columns and 2 rows of black around the 100 x 60 picture
        EXPECT_NEAR(y[32 * 112 + 2], 16, 2);
        // The picture covers columns 6 to 105 and rows 2 to 61, so columns 2 and 109 and rows 0
        // and 63 lie in the border. Black is 16 in video range, and the 2 allows for coding loss.
        EXPECT_NEAR(y[32 * 112 + 109], 16, 2);
        EXPECT_NEAR(y[0 * 112 + 56], 16, 2);
        EXPECT_NEAR(y[63 * 112 + 56], 16, 2);
        // The middle of the movie lies inside the picture. As previous starts at -1 the first
        // frame passes, and from then on a repeated or swapped frame fails.
        const int centre = y[32 * 112 + 56];
        EXPECT_GT(centre, previous) << "frames in order, brighter each";
        previous = centre;
    }
}

TEST(MpegWriteMovie, AListWithoutPixelDataIsRefusedBeforeAnyFileIsMade) {
    TempFolder folder;
    TDicomAttributes attributes;
    // The attributes hold 60 rows and 100 columns, so it is the missing pixel data and not a
    // missing size that is refused.
    attributes.SetInteger(0x0028, 0x0010, 60);
    attributes.SetInteger(0x0028, 0x0011, 100);
    EXPECT_EQ(ErrorOf([&] { SaveImageAsMpeg(attributes, folder / "none.mpg"); }), "none pixel data");
    EXPECT_FALSE(std::filesystem::exists(folder / "none.mpg"));
}

TEST(MpegWriteMovie, AFailedExportLeavesNoFileOrTheOldOne) {
    if (!HavePeers() || !HasTool(Convert)) GTEST_SKIP() << "ffmpeg or ImageMagick missing";
    // oracle: pydicom makes the images, ffprobe reads the movie that is written
    struct Case {
        const char* Name;
        // The words go to the oracle unchanged. The "short" fault also takes the path of
        // ImageMagick, which is why the test skips without it.
        std::vector<std::string> Image;  // frames, columns, rows and a fault of the oracle's
        std::string Error;
    };
    // 4090 itself is within the writer's limit of 4095, but the rounded 4096 is not, so the
    // refusal comes from TMpeg::Init. The last case is the control: the same sizes without a fault
    // must give a movie.
    const Case cases[] = {
        {"4090 columns round up to 4096", {"1", "4090", "8"}, "Kelvrin initialization failed.\rCheck the input parameters."},
        {"frame 1 of 3 does not decode", {"3", "100", "60", "bad"}, "the RLE header has 0 segments, the image needs 1"},
        {"frame 1 of 3 is half as tall", {"3", "100", "60", "short", Convert}, "No Image Data or decompress fail (frame 1)"},
        {"3 whole frames", {"3", "100", "60"}, "(no exception)"},
    };
    RegisterDicomImageMaker();
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    for (const Case& c : cases) {
        for (bool oldFile : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (oldFile ? ", over an old file" : ""));
            // A new folder for each pass means that the listing at the end shows only what this
            // export left behind.
            TempFolder folder;
            const std::string dcm = folder / "image.dcm", mpg = folder / "movie.mpg";
            std::vector<std::string> args{"movie", dcm};
            args.insert(args.end(), c.Image.begin(), c.Image.end());
            ASSERT_EQ(RunPython(Oracle(), args).ExitCode, 0);
            TDicomDataset dataset;
            ASSERT_TRUE(dataset.LoadFromFile(dcm));
            if (oldFile) WriteFile(mpg, old);
            EXPECT_EQ(ErrorOf([&] { SaveImageAsMpeg(*dataset.Attributes, mpg); }), c.Error);
            if (c.Error == "(no exception)") {
                EXPECT_EQ(Probe(mpg)["nb_read_frames"], "3");
            } else if (oldFile) {
                // The old movie must survive byte for byte, so an export may replace it only once
                // all frames have been written.
                EXPECT_EQ(ReadFile(mpg), old);
            } else {
                EXPECT_FALSE(std::filesystem::exists(mpg));
            }
            // nothing else is left beside the movie
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                names.push_back(entry.path().filename().string());
            // Directory iteration has no fixed order, so the names are sorted before they are
            // compared.
            std::sort(names.begin(), names.end());
            const bool movie = oldFile || c.Error == "(no exception)";
            const std::vector<std::string> expected =
                movie ? std::vector<std::string>{"image.dcm", "movie.mpg"} : std::vector<std::string>{"image.dcm"};
            EXPECT_EQ(names, expected);
        }
    }
}

TEST(MpegWriteMovie, AStopBetweenFramesLeavesNoFileOrTheOldOne) {
    if (!HavePeers()) GTEST_SKIP() << "ffmpeg missing";
    // oracle: pydicom makes the image, ffprobe counts the frames of the whole movie
    TempFolder folder;
    const std::string dcm = folder / "image.dcm", mpg = folder / "movie.mpg";
    ASSERT_EQ(RunPython(Oracle(), {"movie", dcm, "5", "32", "16"}).ExitCode, 0);
    RegisterDicomImageMaker();
    TDicomDataset dataset;
    ASSERT_TRUE(dataset.LoadFromFile(dcm));
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    for (bool oldFile : {false, true}) {
        SCOPED_TRACE(oldFile ? "over an old file" : "no file before");
        // Removing a file that does not exist is no error, so this also holds for the first pass.
        std::filesystem::remove(mpg);
        if (oldFile) WriteFile(mpg, old);
        std::vector<int> seen;
        // The callback receives the number of frames written so far and decides whether to go on.
        // It returns true at 1 and false at 2, so it is never called with 3, and the export
        // reports the stop by returning false instead of throwing.
        EXPECT_FALSE(SaveImageAsMpeg(*dataset.Attributes, mpg, 1, [&](int written) {
            seen.push_back(written);
            return written < 2;
        }));
        EXPECT_EQ(seen, (std::vector<int>{1, 2}));
        if (oldFile)
            EXPECT_EQ(ReadFile(mpg), old);
        else
            EXPECT_FALSE(std::filesystem::exists(mpg));
        // Counts the folder's entries: the image alone, or the image and the old movie. A partly
        // written file left under another name would raise the count.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), oldFile ? 2 : 1);
    }
    // The same data set is exported again after two stopped runs, now over the old file of the
    // last pass, to show that a stop leaves nothing in the way of a complete movie.
    EXPECT_TRUE(SaveImageAsMpeg(*dataset.Attributes, mpg, 1, [](int) { return true; }));
    EXPECT_EQ(Probe(mpg)["nb_read_frames"], "5");
}

// ---- bad input

TEST(MpegWriteBadInput, InitRefusesSizesQuantisersAndRatesOutOfRange) {
    struct Case {
        int Width, Height, Quantiser, Rate;
    };
    // The limits are those of the header fields: sizes have 12 bits, so 4095 is the largest, the
    // quantiser runs from 1 to 31, and the rate index from 0 to 7. Each case breaks one limit and
    // keeps the other values valid.
    const Case cases[] = {{0, 16, 1, 2},    {16, 0, 1, 2},   {4096, 16, 1, 2}, {16, 4096, 1, 2}, {16, 16, 0, 2},
                          {16, 16, 32, 2},  {16, 16, 1, 8},  {16, 16, 1, -1},  {-16, 16, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " q" + std::to_string(c.Quantiser) +
                     " r" + std::to_string(c.Rate));
        TMemoryStream out;
        TMpeg mpeg;
        EXPECT_EQ(ErrorOf([&] { mpeg.Init(c.Width, c.Height, c.Quantiser, 0, c.Rate, out); }),
                  "Kelvrin initialization failed.\rCheck the input parameters.");
        EXPECT_FALSE(mpeg.Initialized());
        // After a refused Init, Close must do nothing; an end code here would leave a stream
        // without a sequence header.
        mpeg.Close();
        EXPECT_EQ(out.GetSize(), 0);
    }
    // the limits themselves are accepted
    for (const Case& c : {Case{1, 1, 1, 0}, Case{4095, 4095, 31, 7}}) {
        TMemoryStream out;
        TMpeg mpeg;
        EXPECT_EQ(ErrorOf([&] { mpeg.Init(c.Width, c.Height, c.Quantiser, 0, c.Rate, out); }), "(no exception)");
    }
}

TEST(MpegWriteBadInput, RefusedCallsWriteNothing) {
    // The reference is an Init and a Close with nothing between them. The second stream goes
    // through the same two calls with refused ones in between and must match it byte for byte.
    TMemoryStream clean;
    {
        TMpeg mpeg;
        mpeg.Init(32, 16, 1, 0, 2, clean);
        mpeg.Close();
    }
    TMemoryStream out;
    TMpeg mpeg;
    const TBitmap right = Filled(32, 16, 10, 20, 30);
    EXPECT_EQ(ErrorOf([&] { mpeg.AddFrame(right); }), "Kelvrin not initialized");
    mpeg.Init(32, 16, 1, 0, 2, out);
    // A second Init on an open writer is refused with the same message as bad parameters, and the
    // first stream goes on undisturbed.
    EXPECT_EQ(ErrorOf([&] { mpeg.Init(32, 16, 1, 0, 2, out); }),
              "Kelvrin initialization failed.\rCheck the input parameters.");
    EXPECT_EQ(ErrorOf([&] { mpeg.AddFrame(Filled(16, 16, 1, 2, 3)); }), "Kelvrin: Bitmap has different size");
    EXPECT_EQ(ErrorOf([&] { mpeg.AddFrame(Filled(32, 32, 1, 2, 3)); }), "Kelvrin: Bitmap has different size");
    // 16 rows of 64 bytes, enough for 32 pixels at two bytes each. The shallower depths need less,
    // so the buffer is big enough for every depth tried and only the bit count is wrong.
    std::vector<uint8_t> pixels(32 * 16 * 2, 0x55);
    for (int bits : {15, 16, 8, 1}) {
        const TMpegBitmap other{32, 16, bits, pixels.data(), 64};
        EXPECT_EQ(ErrorOf([&] { mpeg.AddFrame(other); }), "Kelvrin: Bitmap must be 24 or 32 bit") << bits;
    }
    EXPECT_EQ(mpeg.FrameCount(), 0);
    mpeg.Close();
    EXPECT_FALSE(mpeg.Initialized());
    EXPECT_EQ(Hex(Contents(out)), Hex(Contents(clean)));
    // Close returns the writer to the state before Init, so a late frame gets the same message as
    // an early one.
    EXPECT_EQ(ErrorOf([&] { mpeg.AddFrame(right); }), "Kelvrin not initialized");
}

TEST(MpegWriteBadInput, CoefficientsTheTablesCannotCodeAreRefused) {
    struct Case {
        int Kind, Dc, AcLevel;
        const char* Message;
    };
    // Kinds run from 0 to 2. With the predictor at 128, the DC values 384 and -128 give
    // differences of 256 and -256, one beyond the 255 that size 8 can hold. AC levels have the
    // same limit of 255 in either direction, so 300 and -256 are refused.
    const Case cases[] = {
        {3, 128, 0, "Wrong block kind"},        {-1, 128, 0, "Wrong block kind"},
        {0, 384, 0, "Invalid DC difference"},   {1, -128, 0, "Invalid DC difference"},
        {0, 128, 300, "Escape level"},          {2, 128, -256, "Escape level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        std::array<int, 64> block{};
        block[0] = c.Dc;
        block[1] = c.AcLevel;
        TMemoryStream out;
        TMpegStream stream;
        stream.Attach(&out);
        EXPECT_EQ(ErrorOf([&] { stream.CodeCoefficients(block, c.Kind); }), c.Message);
    }
}

} // namespace
} // namespace vistrel
