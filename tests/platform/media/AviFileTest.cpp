// The AVI file service over libavformat: files of each encoder read back by ffprobe and
// ffmpeg, the OpenDML continuation past 1 GiB, and the calls it refuses.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/media/AviFile.h"
#include "platform/media/LibAv.h"
#include "tests/support/MovieOracle.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// Bytes in a row of 24-bit pixels, rounded up to a multiple of four as DIBs require. For 37
// pixels: 888 bits, (888 + 31) / 32 = 28 words, 112 bytes, one of them padding.
int DibStride(int width) { return ((width * 24 + 31) / 32) * 4; }

// Frame index of a moving picture as a 24-bit DIB (bottom-up): red grows to the right,
// green downwards, blue with the frame; a bright bar marks the top rows.
std::vector<uint8_t> Dib(int width, int height, int index) {
    std::vector<uint8_t> dib(size_t(DibStride(width)) * size_t(height));
    for (int y = 0; y < height; ++y) {
        // Picture row y is stored height - 1 - y rows from the start, so the top row comes last in
        // memory.
        uint8_t* row = dib.data() + size_t(height - 1 - y) * size_t(DibStride(width));
        for (int x = 0; x < width; ++x) {
            const bool bar = y < height / 8;
            // Bytes go blue, green, red. Blue rises by 23 a frame, from 0 in frame 0 to 138 in
            // frame 6, so neighbouring frames can be told apart.
            row[3 * x] = bar ? 255 : uint8_t((index * 23) & 255);
            row[3 * x + 1] = bar ? 255 : uint8_t(y * 255 / std::max(height - 1, 1));
            // The divisor grows with the shift, so the last column stays at 255 and nothing wraps:
            // 64 wide in frame 6 gives (63 + 12) * 255 / 75 = 255. The max keeps a width of 1 in
            // frame 0 from dividing by zero.
            row[3 * x + 2] = bar ? 255 : uint8_t((x + 2 * index) * 255 / std::max(width - 1 + 2 * index, 1));
        }
    }
    return dib;
}

// The DIB's rows top-down without padding, as ffmpeg's bgr24 frames come.
std::vector<uint8_t> TopDown(const std::vector<uint8_t>& dib, int width, int height) {
    std::vector<uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = dib.data() + size_t(height - 1 - y) * size_t(DibStride(width));
        // Copies the pixels and leaves the padding behind: 111 of 112 bytes for a width of 37.
        rows.insert(rows.end(), row, row + 3 * width);
    }
    return rows;
}

// One movie being written, in the order the calls need: Open, then Write with positions 0, 1, 2
// and on, then Close. The two streams are plain pointers that this struct does not release on
// destruction, so a writer dropped without Close relies on File alone to finish the movie. After
// Close it can be opened again.
struct TWriter {
    TAviFilePtr File;
    TAviStream* Stream = nullptr;
    TAviStream* Compressed = nullptr;
    TBitmapInfoHeader Format;

    TAVIStreamInfo Info(int width, int height) const {
        TAVIStreamInfo info;
        info.fccType = streamtypeVIDEO;
        // Rate over scale is the frame rate, 25 / 1, which ffprobe later reports as "25/1".
        info.dwScale = 1;
        info.dwRate = 25;
        info.dwSuggestedBufferSize = uint32_t(DibStride(width) * height);
        info.rcFrame = {0, 0, width, height};
        return info;
    }

    // Open, stream, compressed stream and format; the first failing call's code.
    HRESULT Open(const std::string& name, int width, int height, uint32_t handler, uint32_t keyFrameEvery = 1) {
        // AVIERR_OK is zero, so any other code leaves at once. What was opened before the failing
        // call stays in the members, and Close still has to be called to release it.
        if (HRESULT r = AVIFileOpen(File, name, OF_WRITE | OF_CREATE)) return r;
        if (HRESULT r = AVIFileCreateStream(*File, Stream, Info(width, height))) return r;
        TAVICompressOptions options;
        options.fccType = streamtypeVIDEO;
        options.fccHandler = handler;
        options.dwKeyFrameEvery = keyFrameEvery;
        if (HRESULT r = AVIMakeCompressedStream(Compressed, *Stream, options)) return r;
        Format.biWidth = width;
        // A positive height means rows stored bottom-up, which is how Dib() lays them out.
        Format.biHeight = height;
        Format.biSizeImage = uint32_t(DibStride(width) * height);
        return AVIStreamSetFormat(*Compressed, 0, Format);
    }

    HRESULT Write(int position, const std::vector<uint8_t>& dib) {
        // One sample, always flagged as a key frame. The flag does not decide how it is coded;
        // that depends on dwKeyFrameEvery given to Open.
        return AVIStreamWrite(*Compressed, position, 1, dib.data(), int32_t(dib.size()), AVIIF_KEYFRAME);
    }

    HRESULT Close() {
        // The streams go before the file they belong to. The file is released even when the first
        // call fails, and the earlier error wins. Compressed may be null after an Open that found
        // no encoder; Close then still returns AVIERR_OK.
        HRESULT first = AVIStreamRelease(Compressed);
        AVIStreamRelease(Stream);
        const HRESULT file = AVIFileRelease(File);
        return first ? first : file;
    }
};

const uint32_t Msvc = mmioFOURCC('M', 'S', 'V', 'C');
const uint32_t DivxLower = mmioFOURCC('d', 'i', 'v', 'x');
// The fourth character is a space; the code stands for uncompressed frames.
const uint32_t Dib24 = mmioFOURCC('D', 'I', 'B', ' ');

// FFmpeg's libraries come with the first file, not with the program (ctest runs each
// test in a process of its own; run with the others, the first look may find them open).
TEST(AviFile, FfmpegIsOpenedByTheFirstFile) {
    // The library's file name carries the major version of the headers this test was compiled
    // with, so the check looks for the version the program would load.
    const std::string format = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
    // RTLD_NOLOAD loads nothing: it returns a handle only if the library is already in the
    // process.
    const bool before = dlopen(format.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr;
    if (before) GTEST_SKIP() << format << " was opened by an earlier test";
    TempFolder folder;
    TAviFilePtr file;
    ASSERT_EQ(AVIFileOpen(file, folder.Path() + "/a.avi", OF_WRITE | OF_CREATE), AVIERR_OK) << AVILastErrorText();
    void* opened = dlopen(format.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(opened, nullptr);
    if (opened) dlclose(opened);  // the reference NOLOAD took
    EXPECT_EQ(AVIFileRelease(file), AVIERR_OK);
}

TEST(AviFile, EachEncoderWritesAFileFfprobeAndFfmpegRead) {
    if (!HaveMoviePeers()) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // oracle: ffprobe's stream fields and packet flags, ffmpeg's decoded frames
    struct Case {
        const char* Name;
        uint32_t Handler;
        int Width, Height;
        const char* Codec;
        const char* Tag;
        double MinPsnr;  // decoded against the frames written; 99 is exact
    };
    // The two handlers of MS Video 1 must end in the same codec and tag, and so must both
    // spellings of DivX. 50 x 30 does not fill whole 16 x 16 blocks, and 37 pixels need a padding
    // byte per row. Raw frames have an all-zero tag, which ffprobe prints as [0][0][0][0].
    const Case cases[] = {
        {"MS Video 1", Msvc, 64, 48, "msvideo1", "MSVC", 25},
        {"MS Video 1, handler CRAM", mmioFOURCC('C', 'R', 'A', 'M'), 32, 16, "msvideo1", "MSVC", 25},
        {"DivX", DivxLower, 64, 48, "mpeg4", "DIVX", 30},
        {"DivX, odd size", mmioFOURCC('D', 'I', 'V', 'X'), 50, 30, "mpeg4", "DIVX", 28},
        {"raw 24-bit", Dib24, 37, 11, "rawvideo", "[0][0][0][0]", 99},
    };
    constexpr int Frames = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFolder folder;
        const std::string avi = folder / "movie.avi";
        TWriter writer;
        ASSERT_EQ(writer.Open(avi, c.Width, c.Height, c.Handler), AVIERR_OK) << AVILastErrorText();
        std::vector<uint8_t> expected;
        for (int i = 0; i < Frames; ++i) {
            const std::vector<uint8_t> dib = Dib(c.Width, c.Height, i);
            ASSERT_EQ(writer.Write(i, dib), AVIERR_OK) << AVILastErrorText();
            // The same frame is kept without padding and top row first, the layout in which
            // DecodeBgr returns it.
            const std::vector<uint8_t> rows = TopDown(dib, c.Width, c.Height);
            expected.insert(expected.end(), rows.begin(), rows.end());
        }
        ASSERT_EQ(writer.Close(), AVIERR_OK) << AVILastErrorText();
        auto fields = ProbeMovie(avi);
        EXPECT_EQ(fields["error"], "");
        EXPECT_EQ(fields["codec_name"], c.Codec);
        EXPECT_EQ(fields["codec_tag_string"], c.Tag);
        EXPECT_EQ(fields["width"], std::to_string(c.Width));
        EXPECT_EQ(fields["height"], std::to_string(c.Height));
        EXPECT_EQ(fields["r_frame_rate"], "25/1");
        EXPECT_EQ(fields["nb_read_frames"], std::to_string(Frames));
        // Open's default interval of 1 makes every frame a key frame, so seven packets give seven
        // K.
        EXPECT_EQ(PacketKinds(avi), std::string(Frames, 'K'));
        const std::vector<uint8_t> decoded = DecodeBgr(avi);
        // The loop below steps through both buffers frame by frame, so a missing frame has to stop
        // the test here.
        ASSERT_EQ(decoded.size(), expected.size());
        const size_t frameBytes = size_t(c.Width) * size_t(c.Height) * 3;
        for (int i = 0; i < Frames; ++i) {
            // Measured for each frame separately, so one spoilt frame cannot hide in the average
            // of the others.
            const double psnr = Psnr(decoded.data() + i * frameBytes, expected.data() + i * frameBytes, frameBytes);
            EXPECT_GE(psnr, c.MinPsnr) << "frame " << i;
        }
        // the top bar stays on top: row 0 is white, the last row is not
        const uint8_t* last = decoded.data() + (Frames - 1) * frameBytes;
        EXPECT_GT(last[0] + last[1] + last[2], 3 * 230);
        const uint8_t* bottom = last + (c.Height - 1) * size_t(c.Width) * 3;
        EXPECT_LT(bottom[0] + bottom[1] + bottom[2], 3 * 230);
    }
}

TEST(AviFile, WithoutTheKeyFrameIntervalMsVideo1CodesChangesOnly) {
    if (!HaveMoviePeers()) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // oracle: ffprobe's packet flags; the interval of the options is what makes every
    // frame a key frame, the flag of the samples alone does not
    TempFolder folder;
    TWriter writer;
    ASSERT_EQ(writer.Open(folder / "movie.avi", 64, 48, Msvc, 0), AVIERR_OK) << AVILastErrorText();
    // The same picture five times, so the frames after the first have nothing new to code and need
    // not be key frames.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(writer.Write(i, Dib(64, 48, 0)), AVIERR_OK);
    ASSERT_EQ(writer.Close(), AVIERR_OK);
    const std::string kinds = PacketKinds(folder / "movie.avi");
    ASSERT_EQ(kinds.size(), 5u);
    // The first frame has no earlier one to build on, so it is a key frame whatever the interval.
    EXPECT_EQ(kinds[0], 'K');
    EXPECT_NE(kinds, "KKKKK");
}

// A folder for a file of more than a gibibyte: below the temporary folder, else in
// shared memory, wherever 4 GiB are free; removed with what it holds.
class TBigFolder {
public:
    // Takes the first base folder with enough room in which a folder can be made. Path() stays
    // empty if there is none, and the test then skips instead of filling the disk.
    TBigFolder() {
        for (const std::string& base : {std::filesystem::temp_directory_path().string(), std::string("/dev/shm")}) {
            std::error_code error;
            // The overload with an error code does not throw, so a base that does not exist is
            // simply passed over.
            const auto space = std::filesystem::space(base, error);
            if (error || space.available < (uintmax_t(4) << 30)) continue;
            std::string pattern = base + "/vistrel-opendml-XXXXXX";
            // mkdtemp replaces the X characters in place, so pattern then holds the name of the
            // folder it made.
            if (mkdtemp(pattern.data())) {
                path_ = pattern;
                return;
            }
        }
    }
    ~TBigFolder() {
        // Errors are collected and dropped, since an exception leaving a destructor would end the
        // program.
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(AviFile, PastOneGibibyteTheFileGoesOnAsOpenDml) {
    if (!HaveMoviePeers()) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // oracle: ffprobe counts the frames of every RIFF part, ffmpeg decodes the last one
    constexpr int Width = 2048, Height = 1024;  // 6 MiB a frame
    const int64_t frameBytes = int64_t(DibStride(Width)) * Height;
    // A frame is 6144 * 1024 = 6291456 bytes. 170 of them fit in a gibibyte, and the 8 more make
    // 178 frames or 1068 MiB, safely past the limit while the file stays near its smallest useful
    // size.
    const int frames = int((int64_t(1) << 30) / frameBytes) + 8;
    TBigFolder folder;
    if (folder.Path().empty()) GTEST_SKIP() << "no folder with 4 GiB free";
    const std::string avi = folder.Path() + "/big.avi";
    {
        TWriter writer;
        ASSERT_EQ(writer.Open(avi, Width, Height, Dib24), AVIERR_OK) << AVILastErrorText();
        const std::vector<uint8_t> plain = Dib(Width, Height, 0);
        // All frames but the last show the same picture. The last one differs, so decoding it
        // proves that the frames beyond the first part are reached at their right place.
        for (int i = 0; i + 1 < frames; ++i) ASSERT_EQ(writer.Write(i, plain), AVIERR_OK) << AVILastErrorText();
        ASSERT_EQ(writer.Write(frames - 1, Dib(Width, Height, 9)), AVIERR_OK) << AVILastErrorText();
        ASSERT_EQ(writer.Close(), AVIERR_OK) << AVILastErrorText();
    }
    ASSERT_GT(std::filesystem::file_size(avi), uint64_t(1) << 30);
    // a second RIFF part, "AVIX", begins after the first gigabyte
    {
        std::ifstream in(avi, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        bool found = false;
        int64_t at = 0;
        // Reads a mebibyte at a time, as the file is too large to hold at once. A short read at
        // the end sets the stream's fail bit, which seekg does not clear, so the next read yields
        // 0 bytes and the loop ends.
        while (!found && in.read(chunk.data(), std::streamsize(chunk.size())).gcount() > 0) {
            const std::string_view view(chunk.data(), size_t(in.gcount()));
            const size_t hit = view.find("AVIXLIST");
            // A hit counts only beyond 512 MiB, so the same letters near the start of the file are
            // not taken for the second part.
            found = hit != std::string_view::npos && at + int64_t(hit) > (int64_t(1) << 29);
            // Steps back by the 8 bytes of the searched text, so a marker cut in two by the end of
            // one chunk is whole in the next.
            at += in.gcount() - 8;
            in.seekg(at);
        }
        EXPECT_TRUE(found) << "no AVIX part";
    }
    auto fields = ProbeMovie(avi);
    EXPECT_EQ(fields["error"], "");
    EXPECT_EQ(fields["nb_read_frames"], std::to_string(frames));
    // n is the frame number from 0. The backslash keeps the comma from ending the filter, and
    // Quote carries the expression through the shell unchanged.
    const std::vector<uint8_t> last = DecodeBgr(avi, "-vf " + Quote("select=eq(n\\," + std::to_string(frames - 1) + ")"));
    // Raw frames lose nothing, so the bytes must be equal, not merely close.
    EXPECT_EQ(last, TopDown(Dib(Width, Height, 9), Width, Height));
}

TEST(AviFile, RefusedCallsSayWhy) {
    TempFolder folder;
    // Opening a FIFO for writing normally waits for a reader. None ever comes here, so an open
    // that did not refuse it would hang the test.
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "locked");
    // The folder can be read and entered but not written, so creating a file in it must fail.
    chmod((folder / "locked").c_str(), 0500);
    // Permission bits do not hold root back, so the check of the locked folder is left out for it.
    const bool root = geteuid() == 0;

    struct OpenCase {
        const char* Name;
        std::string File;
        uint32_t Mode;
        HRESULT Result;
        const char* Text;  // within AVILastErrorText()
    };
    const OpenCase opens[] = {
        {"a FIFO", fifo, OF_WRITE | OF_CREATE, AVIERR_FILEOPEN, "is not a regular, seekable file"},
        {"a folder", folder.Path(), OF_WRITE | OF_CREATE, AVIERR_FILEOPEN, "is not a regular, seekable file"},
        {"a device", "/dev/null", OF_WRITE | OF_CREATE, AVIERR_FILEOPEN, "is not a regular, seekable file"},
        {"a missing folder", folder / "none/movie.avi", OF_WRITE | OF_CREATE, AVIERR_FILEOPEN,
         "No such file or directory"},
        {"reading", folder / "read.avi", OF_WRITE, AVIERR_UNSUPPORTED, "OF_WRITE | OF_CREATE"},
    };
    for (const OpenCase& c : opens) {
        SCOPED_TRACE(c.Name);
        TAviFilePtr file;
        EXPECT_EQ(AVIFileOpen(file, c.File, c.Mode), c.Result);
        // A refused open leaves the pointer empty, so there is nothing to release afterwards.
        EXPECT_FALSE(file);
        EXPECT_NE(AVILastErrorText().find(c.Text), std::string::npos) << AVILastErrorText();
    }
    if (!root) {
        TAviFilePtr file;
        EXPECT_EQ(AVIFileOpen(file, folder / "locked/movie.avi", OF_WRITE | OF_CREATE), AVIERR_FILEOPEN);
        EXPECT_NE(AVILastErrorText().find("Permission denied"), std::string::npos) << AVILastErrorText();
        EXPECT_FALSE(std::filesystem::exists(folder / "locked/movie.avi"));
    }

    // streams and formats
    struct StreamCase {
        const char* Name;
        uint32_t Type;
        uint32_t Rate;
        TAVIRect Frame;
        HRESULT Result;
    };
    // Each case has one wrong value. 16385 is one above the largest width accepted, and a height
    // of -4 must be refused, not read as a top-down frame.
    const StreamCase streams[] = {
        {"audio", mmioFOURCC('a', 'u', 'd', 's'), 25, {0, 0, 16, 16}, AVIERR_UNSUPPORTED},
        {"rate 0", streamtypeVIDEO, 0, {0, 0, 16, 16}, AVIERR_BADPARAM},
        {"width 0", streamtypeVIDEO, 25, {0, 0, 0, 16}, AVIERR_BADSIZE},
        {"height -4", streamtypeVIDEO, 25, {0, 0, 16, -4}, AVIERR_BADSIZE},
        {"wider than 16384", streamtypeVIDEO, 25, {0, 0, 16385, 16}, AVIERR_BADSIZE},
    };
    for (const StreamCase& c : streams) {
        SCOPED_TRACE(c.Name);
        TAviFilePtr file;
        ASSERT_EQ(AVIFileOpen(file, folder / "stream.avi", OF_WRITE | OF_CREATE), AVIERR_OK);
        TAVIStreamInfo info;
        info.fccType = c.Type;
        info.dwScale = 1;
        info.dwRate = c.Rate;
        info.rcFrame = c.Frame;
        // Starts as some non-null address that is never used as a stream, so the null found below
        // must have been put there by the failing call.
        TAviStream* stream = reinterpret_cast<TAviStream*>(&info);
        EXPECT_EQ(AVIFileCreateStream(*file, stream, info), c.Result);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(AVIFileRelease(file), AVIERR_OK);
        // Opening creates the file, but its header has to wait for the format, so a file released
        // before that is left with 0 bytes.
        EXPECT_EQ(std::filesystem::file_size(folder / "stream.avi"), 0u) << "nothing written without a format";
    }

    TWriter writer;
    // File and stream are opened before the encoder is refused, so Close has real work to do here,
    // and the same writer can then be opened again.
    EXPECT_EQ(writer.Open(folder / "none.avi", 16, 16, mmioFOURCC('x', 'v', 'i', 'd')), AVIERR_NOCOMPRESSOR);
    EXPECT_EQ(writer.Compressed, nullptr);
    EXPECT_EQ(writer.Close(), AVIERR_OK);
    EXPECT_EQ(writer.Open(folder / "none.avi", 16, 16, 0), AVIERR_NOCOMPRESSOR);
    writer.Close();

    // a format that is not the stream's frame, or not 24-bit
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        TWriter w;
        ASSERT_EQ(AVIFileOpen(w.File, folder / "format.avi", OF_WRITE | OF_CREATE), AVIERR_OK);
        ASSERT_EQ(AVIFileCreateStream(*w.File, w.Stream, w.Info(32, 16)), AVIERR_OK);
        TAVICompressOptions options;
        options.fccType = streamtypeVIDEO;
        options.fccHandler = Msvc;
        ASSERT_EQ(AVIMakeCompressedStream(w.Compressed, *w.Stream, options), AVIERR_OK);
        TBitmapInfoHeader format;
        format.biWidth = variant == 0 ? 16 : 32;
        format.biHeight = 16;
        if (variant == 1) format.biBitCount = 32;
        if (variant == 2) format.biCompression = 1;
        EXPECT_EQ(AVIStreamSetFormat(*w.Compressed, 0, format), AVIERR_BADFORMAT);
        // The refused format leaves the stream without one, so a sample is turned away for that
        // reason before its single byte could count as too short.
        EXPECT_EQ(AVIStreamWrite(*w.Compressed, 0, 1, "x", 1, AVIIF_KEYFRAME), AVIERR_UNSUPPORTED);
        w.Close();
    }

    // samples out of place, too short, or after the release
    ASSERT_EQ(writer.Open(folder / "samples.avi", 16, 16, Msvc), AVIERR_OK);
    const std::vector<uint8_t> dib = Dib(16, 16, 0);
    // Position 1 is refused while 0 is still to come, and so are two samples in one call. A 16 x
    // 16 frame is 48 * 16 = 768 bytes, so 767 is one too few.
    EXPECT_EQ(AVIStreamWrite(*writer.Compressed, 1, 1, dib.data(), int32_t(dib.size()), 0), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamWrite(*writer.Compressed, 0, 2, dib.data(), int32_t(dib.size()), 0), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamWrite(*writer.Compressed, 0, 1, dib.data(), int32_t(dib.size()) - 1, 0), AVIERR_BADSIZE);
    EXPECT_EQ(AVIStreamWrite(*writer.Compressed, 0, 1, nullptr, 0, 0), AVIERR_BADSIZE);
    // None of the refused calls used up position 0, so it is accepted now. The next call fails
    // because 1 is due by then, and ffprobe must find exactly one frame.
    EXPECT_EQ(writer.Write(0, dib), AVIERR_OK);
    EXPECT_EQ(writer.Write(0, dib), AVIERR_BADPARAM);
    EXPECT_EQ(writer.Close(), AVIERR_OK);
    if (HaveMoviePeers()) {
        EXPECT_EQ(ProbeMovie(folder / "samples.avi")["nb_read_frames"], "1");
    }
}

TEST(AviFile, AFileDroppedWithoutReleaseIsStillWhole) {
    if (!HaveMoviePeers()) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    TempFolder folder;
    {
        TWriter writer;
        ASSERT_EQ(writer.Open(folder / "dropped.avi", 32, 32, Msvc), AVIERR_OK);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(writer.Write(i, Dib(32, 32, i)), AVIERR_OK);
    }
    auto fields = ProbeMovie(folder / "dropped.avi");
    EXPECT_EQ(fields["error"], "");
    EXPECT_EQ(fields["nb_read_frames"], "3");
}

} // namespace
} // namespace vistrel
