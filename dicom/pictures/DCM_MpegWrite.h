#pragma once
// A small MPEG-1 video encoder: an elementary stream of intra-coded pictures, one slice
// each, from 24- or 32-bit bitmaps of one size. The movie export renders the frames of a
// multi-frame image into it (SaveImageAsMpeg); the writer itself knows nothing of DICOM.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vistrel {

class TBitmap;
class TDicomAttributes;
class TPlmBitmap32;
class TStream;

// The pixels a frame is read from: rows top-down, Stride bytes apart, B, G, R at
// 24 bits per pixel, B, G, R and a fourth byte at 32; other depths are refused.
struct TMpegBitmap {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 24;
    const uint8_t* Bits = nullptr;
    std::ptrdiff_t Stride = 0;
};

TMpegBitmap MpegBitmapOf(const TBitmap& bitmap);
TMpegBitmap MpegBitmapOf(const TPlmBitmap32& bitmap);

// One 8-bit sample plane. Its buffer holds rows of a stride rounded up to 16 and a row
// count rounded up to 16, at least the coded size given; a new size fills it with 128.
class TImageBW {
public:
    TImageBW();  // 64 x 64

    void SetSize(int width, int height, int codedWidth, int codedHeight);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    int Rows() const { return rows_; }

    // The coordinates are clamped into the plane (an empty side counts as one sample).
    void SetSample(int x, int y, uint8_t value);
    uint8_t Sample(int x, int y) const { return buffer_[size_t(y) * size_t(stride_) + size_t(x)]; }
    uint8_t* Row(int y) { return buffer_.data() + size_t(y) * size_t(stride_); }

    // The 8 x 8 samples from (x, y), row by row.
    void ReadBlock(int x, int y, std::array<int, 64>& block) const;
    // Samples right of the plane repeat its last column, samples below it its last row,
    // out to the whole buffer; so partial macroblocks code the picture's edge.
    void RepeatEdges();

private:
    int width_ = 64;
    int height_ = 64;
    int stride_ = 64;
    int rows_ = 64;
    std::vector<uint8_t> buffer_;
};

// A picture as Y at full size and Cb, Cr at integer halves of it.
class TMpegImage {
public:
    // Planes large enough for ceil(width / 16) x ceil(height / 16) macroblocks.
    void SetSize(int width, int height);
    // Colour conversion of a bitmap of the picture's size and a depth of 24 or 32 bits.
    void LoadBitmap(const TMpegBitmap& bitmap);

    TImageBW Y;
    TImageBW Cb;
    TImageBW Cr;
};

// Block kinds of CodeBlock.
inline constexpr int MpegBlockY = 0;
inline constexpr int MpegBlockCb = 1;
inline constexpr int MpegBlockCr = 2;

// The forward DCT of MPEG-1's definition (DC = sum / 8) in integers, in place, rows
// first and then columns; its truncating passes stay within 4 of the exact values.
void MpegForwardDct(std::array<int, 64>& block);
// The DC term quantised (F / 8, halves away from zero) and the AC terms with the
// default intra matrix and the quantiser scale, limited to -255..255; natural order.
void MpegQuantiseIntra(std::array<int, 64>& block, int quantiserScale);

// The bit writer and the coding state of one stream; the target is not owned.
class TMpegStream {
public:
    static constexpr int BufferSize = 4096;

    void Attach(TStream* stream) { stream_ = stream; }

    // n bits of value, the most significant first.
    void PutBits(uint32_t value, int count);
    // Zero bits up to the byte boundary.
    void Align();
    // Writes the bytes filled so far, a partly filled one included.
    void Flush();

    void WriteSequenceHeader(int width, int height, int rateIndex);
    // Time code of frameNumber at framesPerSecond; the temporal reference restarts.
    void WriteGopHeader(int frameNumber, int framesPerSecond);
    // An I picture; the DC predictors return to 128.
    void WritePictureHeader();
    void WriteSlice(int quantiserScale);
    // The macroblock at column mbx, row mby of macroblocks.
    void WriteMacroblock(const TMpegImage& image, int mbx, int mby, int quantiserScale);
    // One block of samples: DCT, quantisation, DC difference, AC run-levels, end of block.
    void CodeBlock(std::array<int, 64>& block, int kind, int quantiserScale);
    void WriteSequenceEnd();

    // The quantised coefficients, natural order: DC difference and run-levels. Raises
    // "Wrong block kind" (kind not 0..2), "Invalid DC difference" (beyond -255..255) and
    // "Escape level" (an escaped level of 0 or beyond 255).
    void CodeCoefficients(const std::array<int, 64>& quantised, int kind);

private:
    void WriteDcDifference(int difference, int kind);
    void WriteRunLevel(int run, int level);

    // Whole bytes of the accumulator into the buffer; a full buffer goes to the stream.
    void StoreWord();
    void StoreBytes();

    TStream* stream_ = nullptr;
    // A word stored past a full buffer spills into the tail, moved to the front after the write.
    std::array<uint8_t, BufferSize + 4> buffer_{};
    int index_ = 0;
    uint64_t bits_ = 0;  // the last `pending_` bits written, not yet in the buffer
    int pending_ = 0;    // 0..31 between calls
    int temporalReference_ = 0;
    std::array<int, 3> predictors_{128, 128, 128};
};

// Picture rates by index 0..7: the sequence header's code and the frames per second of
// the time codes.
struct TMpegRate {
    int Code;
    int FramesPerSecond;
};
inline constexpr std::array<TMpegRate, 8> MpegRates{
    {{1, 24}, {2, 24}, {3, 25}, {4, 30}, {5, 30}, {6, 50}, {7, 60}, {8, 60}}};

inline constexpr const char* MpegInitFailedText = "Kelvrin initialization failed.\rCheck the input parameters.";
inline constexpr const char* MpegNotInitializedText = "Kelvrin not initialized";
inline constexpr const char* MpegBitmapSizeText = "Kelvrin: Bitmap has different size";
inline constexpr const char* MpegBitmapDepthText = "Kelvrin: Bitmap must be 24 or 32 bit";

class TMpeg {
public:
    TMpeg() = default;
    // Frees its parts; the target stream is neither closed nor freed.
    ~TMpeg() = default;
    TMpeg(const TMpeg&) = delete;
    TMpeg& operator=(const TMpeg&) = delete;

    // Width and height 1..4095, quantiser 1..31, rate index 0..7, once: else
    // MpegInitFailedText and nothing is written. Writes the sequence header and the
    // first GOP header. Extra is accepted and has no effect.
    void Init(int width, int height, int quantiser, int extra, int rateIndex, TStream& stream);
    // Codes one picture; a refused bitmap writes nothing.
    void AddFrame(const TMpegBitmap& bitmap);
    void AddFrame(const TBitmap& bitmap);
    void AddFrame(const TPlmBitmap32& bitmap);
    // When initialised: the sequence end, the buffer flushed, not initialised again.
    void Close();

    bool Initialized() const { return initialized_; }
    int FrameCount() const { return frameCount_; }

private:
    TMpegImage image_;
    TMpegStream stream_;
    bool initialized_ = false;
    int width_ = 0;
    int height_ = 0;
    int quantiser_ = 1;
    int frameCount_ = 0;
    int framesPerSecond_ = 25;
    int extra_ = 0;
};

// The quantiser scale of the movie export.
inline constexpr int DefaultMpegQuantiserScale = 1;

// After each frame of the movie export, with the frames written so far; false stops it.
using TMpegFrameEvent = std::function<bool(int written)>;

// Every frame of the data set's image, rendered with its overlay texts and centred in a
// picture of Columns x Rows rounded up to 16, as a 25 frames-per-second movie file.
// "none pixel data" for a list without an image; a frame that does not render raises.
// The file is written under a temporary name beside it and renamed when whole, so a
// failure, or a stop asked by onFrame (false returned), leaves no file of that name, or
// the one that was there.
bool SaveImageAsMpeg(TDicomAttributes& attributes, const std::string& fileName,
                     int quantiserScale = DefaultMpegQuantiserScale, const TMpegFrameEvent& onFrame = {});

} // namespace vistrel
