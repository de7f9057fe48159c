// Pictures that declare far more than their files hold (hostile_pictures.py): vistrel-picture
// refuses each with one line naming the lie, before it allocates for the declared size.
// Each run is bounded: 20 seconds, a peak resident size of 512 MB, and an address space
// of 512 MB (in the sanitized tree, whose shadow memory needs the address space, no
// single allocation above 512 MB instead). Files whose length could hold what they
// declare but whose data ends at once are sized as declared and must cost only what
// they held: their runs bound the resident size, not the address space.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/MeasuredRun.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr int64_t kMemoryLimitMB = 512;
constexpr unsigned kSeconds = 20;

// argv[0] run with stdout dropped and the bounds above.
TMeasuredRun RunBounded(const std::vector<std::string>& argv, bool boundAddressSpace) {
    TRunBounds bounds;
    bounds.KeepStdout = false;
    bounds.Seconds = kSeconds;
    if (kSanitized) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        bounds.Environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                                     "allocator_may_return_null=1:max_allocation_size_mb=" +
                                     std::to_string(kMemoryLimitMB));
    } else if (boundAddressSpace) {
        bounds.AddressSpaceBytes = kMemoryLimitMB << 20;
    }
    return RunMeasured(argv, bounds);
}

// The hostile pictures, made for each test, and their reads by the picture tool.
class PictureHostile : public ::testing::Test {
protected:
    void SetUp() override {
        const CommandResult made =
            RunPython(SourcePath("tests/pictures/hostile_pictures.py"), {folder.Path()}, " 2>&1");
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
    }
    // The tool reading path fails with exactly line, within limitMB of resident size.
    static void ExpectRefused(const std::string& path, const std::string& line, int64_t limitMB,
                              bool boundAddressSpace) {
        const TMeasuredRun run = RunBounded(
            {std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-picture", "info", path}, boundAddressSpace);
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_EQ(run.Output, line + "\n");
        EXPECT_LE(run.PeakKB, limitMB * 1024) << "peak " << run.PeakKB << " KB";
    }
    TempFolder folder;
};

std::string FileHolds(const std::string& path, const std::string& what) {
    return "The file's " + std::to_string(std::filesystem::file_size(path)) + " bytes cannot hold " + what;
}

const std::string TooManyPixels = " pixels is more than the 268435456 pixels a picture may have";

// Oracle: each coding's best ratio (uncompressed 1, Packbits 64, zlib 1032, a fax row
// one bit, a JPEG block two bits sequential and one progressive) against the bytes
// the files were made with, and the pixel cap.
TEST_F(PictureHostile, DeclaredSizesTheFileCannotHoldAreRefusedBeforeAllocating) {
    const struct {
        const char* File;
        std::string Line;  // the one line on stderr; '@' stands for the FileHolds text of what follows it
    } cases[] = {
        // libtiff finds the one strip's byte count too short for it and warns; that warning fails the read
        {"tiff_uncompressed.tif",
         "ETiffError TIFFReadDirectory: Bogus \"StripByteCounts\" field, ignoring and calculating from imagelength"},
        {"tiff_tile.tif", "ETiffError @an uncompressed tile of 1000000 x 1000000 pixels"},
        {"tiff_packbits.tif", "ETiffError @a Packbits picture of 32000 x 30000 pixels"},
        {"tiff_zlib.tif", "ETiffError @a ZLib picture of 20000 x 20000 pixels"},
        {"tiff_adobe_deflate.tif", "ETiffError Unsupported compression tag, 8"},
        {"tiff_g4_pixels.tif", "ETiffError A picture of 20000 x 20000" + TooManyPixels},
        {"jpeg_baseline.jpg", "@a JPEG picture of 15000 x 15000 pixels"},
        {"jpeg_progressive.jpg", "@a JPEG picture of 15000 x 15000 pixels"},
        {"jpeg_gray.jpg", "@a JPEG picture of 15000 x 15000 pixels"},
        {"jpeg_arithmetic.jpg", "Sorry, arithmetic coding is not implemented"},
        {"jpeg_ac_first.jpg", "Inconsistent progression sequence for component 0 coefficient 0"},
        {"png_rgb.png", "@a PNG picture of 15000 x 15000 pixels"},
        {"png_bits_pixels.png", "A picture of 16400 x 16400" + TooManyPixels},
        {"pnm_raw.ppm", "Not a valid PPM file"},
        {"pnm_text.pgm", "Not a valid PPM file"},
        {"pnm_bits.pbm", "Not a valid PPM file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string path = folder / c.File;
        std::string expected = c.Line;
        if (const size_t at = expected.find('@'); at != std::string::npos)
            expected = expected.substr(0, at) + FileHolds(path, expected.substr(at + 1));
        ExpectRefused(path, expected, kMemoryLimitMB, true);
    }
}

// Each file declares 530 MB or more in all (a TIFF strip or tile read whole beside its
// picture, libtiff's RGBA raster beside it, a progressive JPEG's coefficients before it),
// which its length could hold at its coding's best ratio; its data ends in the first
// rows. Oracle: the first message of libtiff's tiffinfo -D, djpeg and pngtopam on the
// same file.
TEST_F(PictureHostile, DataThatEndsAtOnceCostsOnlyWhatItHeld) {
    // 7 MB in the optimised tree; the sanitized tree's shadow of the sized picture takes
    // an eighth of it (about 115 MB in all)
    constexpr int64_t kHeldLimitMB = 192;
    const struct {
        const char* File;
        const char* Peer;    // prints the message on stderr
        const char* Prefix;  // the peer's own, before libpng's or libtiff's text
        const char* Ours;    // before the text
    } cases[] = {
        {"tiff_zlib_cut.tif", "tiffinfo -M 2000000000 -D", "", "ETiffError "},
        {"tiff_packbits_cut.tif", "tiffinfo -M 2000000000 -D", "", "ETiffError "},
        {"tiff_tile_zlib_cut.tif", "tiffinfo -M 2000000000 -D", "", "ETiffError "},
        {"tiff_jpeg_cut.tif", "tiffinfo -M 2000000000 -D", "", "ETiffError "},
        {"jpeg_cut.jpg", "djpeg", "", ""},
        {"jpeg_progressive_cut.jpg", "djpeg", "", ""},
        {"png_cut.png", "pngtopam", "pngtopam: fatal libpng error: ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string path = folder / c.File;
        std::string peer = RunCommand(std::string(c.Peer) + " " + Quote(path) + " 2>&1 >/dev/null | head -1").Output;
        ASSERT_EQ(peer.rfind(c.Prefix, 0), 0u) << peer;
        peer = peer.substr(std::string(c.Prefix).size());
        // tiffinfo ends its messages with a full stop
        while (!peer.empty() && (peer.back() == '\n' || peer.back() == '.')) peer.pop_back();
        ASSERT_FALSE(peer.empty());
        ExpectRefused(path, c.Ours + peer, kHeldLimitMB, false);
    }
}

} // namespace
} // namespace vistrel::test
