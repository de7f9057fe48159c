#include "dicom/pictures/DCM_MpegWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// A variable-length code written as its bits.
struct TCode {
    uint32_t Bits;
    int Length;
};

constexpr TCode CodeOf(std::string_view bits) {
    uint32_t value = 0;
    for (char c : bits) value = value * 2 + (c == '1' ? 1 : 0);
    return {value, static_cast<int>(bits.size())};
}

// dct_dc_size_luminance and dct_dc_size_chrominance, sizes 0..8.
constexpr std::array<TCode, 9> DcSizeLuminance{CodeOf("100"),    CodeOf("00"),      CodeOf("01"),
                                               CodeOf("101"),    CodeOf("110"),     CodeOf("1110"),
                                               CodeOf("11110"),  CodeOf("111110"),  CodeOf("1111110")};
constexpr std::array<TCode, 9> DcSizeChrominance{CodeOf("00"),      CodeOf("01"),      CodeOf("10"),
                                                 CodeOf("110"),     CodeOf("1110"),    CodeOf("11110"),
                                                 CodeOf("111110"),  CodeOf("1111110"), CodeOf("11111110")};

constexpr TCode EndOfBlock = CodeOf("10");
constexpr TCode Escape = CodeOf("000001");

struct TRunLevelCode {
    int Run;
    int Level;
    TCode Code;  // without the sign bit
};

// dct_coeff_next: every (run, level) whose code has at most 14 bits before the sign;
// with end of block and escape these are the table's first 81 entries.
constexpr std::array<TRunLevelCode, 79> RunLevelCodes{{
    {0, 1, CodeOf("11")},
    {1, 1, CodeOf("011")},
    {0, 2, CodeOf("0100")},
    {2, 1, CodeOf("0101")},
    {0, 3, CodeOf("00101")},
    {3, 1, CodeOf("00111")},
    {4, 1, CodeOf("00110")},
    {1, 2, CodeOf("000110")},
    {5, 1, CodeOf("000111")},
    {6, 1, CodeOf("000101")},
    {7, 1, CodeOf("000100")},
    {0, 4, CodeOf("0000110")},
    {2, 2, CodeOf("0000100")},
    {8, 1, CodeOf("0000111")},
    {9, 1, CodeOf("0000101")},
    {0, 5, CodeOf("00100110")},
    {0, 6, CodeOf("00100001")},
    {1, 3, CodeOf("00100101")},
    {3, 2, CodeOf("00100100")},
    {10, 1, CodeOf("00100111")},
    {11, 1, CodeOf("00100011")},
    {12, 1, CodeOf("00100010")},
    {13, 1, CodeOf("00100000")},
    {0, 7, CodeOf("0000001010")},
    {1, 4, CodeOf("0000001100")},
    {2, 3, CodeOf("0000001011")},
    {4, 2, CodeOf("0000001111")},
    {5, 2, CodeOf("0000001001")},
    {14, 1, CodeOf("0000001110")},
    {15, 1, CodeOf("0000001101")},
    {16, 1, CodeOf("0000001000")},
    {0, 8, CodeOf("000000011101")},
    {0, 9, CodeOf("000000011000")},
    {0, 10, CodeOf("000000010011")},
    {0, 11, CodeOf("000000010000")},
    {1, 5, CodeOf("000000011011")},
    {2, 4, CodeOf("000000010100")},
    {3, 3, CodeOf("000000011100")},
    {4, 3, CodeOf("000000010010")},
    {6, 2, CodeOf("000000011110")},
    {7, 2, CodeOf("000000010101")},
    {8, 2, CodeOf("000000010001")},
    {17, 1, CodeOf("000000011111")},
    {18, 1, CodeOf("000000011010")},
    {19, 1, CodeOf("000000011001")},
    {20, 1, CodeOf("000000010111")},
    {21, 1, CodeOf("000000010110")},
    {0, 12, CodeOf("0000000011010")},
    {0, 13, CodeOf("0000000011001")},
    {0, 14, CodeOf("0000000011000")},
    {0, 15, CodeOf("0000000010111")},
    {1, 6, CodeOf("0000000010110")},
    {1, 7, CodeOf("0000000010101")},
    {2, 5, CodeOf("0000000010100")},
    {3, 4, CodeOf("0000000010011")},
    {5, 3, CodeOf("0000000010010")},
    {9, 2, CodeOf("0000000010001")},
    {10, 2, CodeOf("0000000010000")},
    {22, 1, CodeOf("0000000011111")},
    {23, 1, CodeOf("0000000011110")},
    {24, 1, CodeOf("0000000011101")},
    {25, 1, CodeOf("0000000011100")},
    {26, 1, CodeOf("0000000011011")},
    {0, 16, CodeOf("00000000011111")},
    {0, 17, CodeOf("00000000011110")},
    {0, 18, CodeOf("00000000011101")},
    {0, 19, CodeOf("00000000011100")},
    {0, 20, CodeOf("00000000011011")},
    {0, 21, CodeOf("00000000011010")},
    {0, 22, CodeOf("00000000011001")},
    {0, 23, CodeOf("00000000011000")},
    {0, 24, CodeOf("00000000010111")},
    {0, 25, CodeOf("00000000010110")},
    {0, 26, CodeOf("00000000010101")},
    {0, 27, CodeOf("00000000010100")},
    {0, 28, CodeOf("00000000010011")},
    {0, 29, CodeOf("00000000010010")},
    {0, 30, CodeOf("00000000010001")},
    {0, 31, CodeOf("00000000010000")},
}};

constexpr int MaxTableRun = 26;
constexpr int MaxTableLevel = 31;

// The table by run and level; Length 0 where a pair has no code of its own.
using TRunLevelLookup = std::array<std::array<TCode, MaxTableLevel + 1>, MaxTableRun + 1>;

constexpr TRunLevelLookup MakeRunLevelLookup() {
    TRunLevelLookup lookup{};
    for (const TRunLevelCode& entry : RunLevelCodes) lookup[size_t(entry.Run)][size_t(entry.Level)] = entry.Code;
    return lookup;
}

constexpr TRunLevelLookup RunLevelLookup = MakeRunLevelLookup();

constexpr std::array<int, 64> ZigZag{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                     12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                     35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                     58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The default intra quantiser matrix, natural order.
constexpr std::array<int, 64> IntraMatrix{8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                          19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                          22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                          26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

constexpr uint32_t SequenceHeaderCode = 0x000001B3;
constexpr uint32_t GroupStartCode = 0x000001B8;
constexpr uint32_t PictureStartCode = 0x00000100;
constexpr uint32_t FirstSliceStartCode = 0x00000101;
constexpr uint32_t SequenceEndCode = 0x000001B7;

constexpr int MaxSide = 4095;

int RoundUp16(int value) { return (value + 15) / 16 * 16; }

// One 8-point pass over x[0], x[step], ..., x[7 step], cosines scaled by 4096.
void DctPass(int* x, int step) {
    const int x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
    const int x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
    const int s07 = x0 + x7, s16 = x1 + x6, s25 = x2 + x5, s34 = x3 + x4;
    const int d07 = x0 - x7, d16 = x1 - x6, d25 = x2 - x5, d34 = x3 - x4;
    const int p = (d16 + d25) * 2896 / 4096;
    const int q = (d16 - d25) * 2896 / 4096;
    x[0] = (s07 + s34 + s16 + s25) * 2896 / 8192;
    x[4 * step] = ((s07 + s34) - (s16 + s25)) * 2896 / 8192;
    x[2 * step] = ((s07 - s34) * 3784 + (s16 - s25) * 1567) / 8192;
    x[6 * step] = ((s07 - s34) * 1567 - (s16 - s25) * 3784) / 8192;
    x[1 * step] = ((d07 + p) * 4017 + (q + d34) * 799) / 8192;
    x[7 * step] = ((d07 + p) * 799 - (q + d34) * 4017) / 8192;
    x[5 * step] = ((d07 - p) * 2276 + (d34 - q) * 3406) / 8192;
    x[3 * step] = ((d07 - p) * 3406 - (d34 - q) * 2276) / 8192;
}

// Round(0.2578125 r + 0.50703125 g + 0.09453125 b) + 16. The weights are 330, 649 and
// 121 / 1280: away from a tie the integer quotient rounds as the sum of doubles does.
uint8_t Luma(int r, int g, int b) {
    const int scaled = 330 * r + 649 * g + 121 * b;
    const int whole = scaled / 1280, rest = scaled % 1280;
    if (rest == 640) return static_cast<uint8_t>(Round(0.2578125 * r + 0.50703125 * g + 0.09453125 * b) + 16);
    return static_cast<uint8_t>(whole + (rest > 640 ? 1 : 0) + 16);
}

int BitLength(int value) {
    int length = 0;
    for (; value > 0; value >>= 1) ++length;
    return length;
}

} // namespace

TMpegBitmap MpegBitmapOf(const TBitmap& bitmap) {
    return {bitmap.Width(), bitmap.Height(), 24, bitmap.Empty() ? nullptr : bitmap.ScanLine(0), bitmap.Stride()};
}

TMpegBitmap MpegBitmapOf(const TPlmBitmap32& bitmap) {
    return {bitmap.Width(), bitmap.Height(), 32, reinterpret_cast<const uint8_t*>(bitmap.Bits()),
            std::ptrdiff_t(bitmap.Width()) * 4};
}

// ---- TImageBW

TImageBW::TImageBW() { SetSize(64, 64, 64, 64); }

void TImageBW::SetSize(int width, int height, int codedWidth, int codedHeight) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    stride_ = RoundUp16(std::max({width_, codedWidth, 1}));
    rows_ = RoundUp16(std::max({height_, codedHeight, 1}));
    buffer_.assign(size_t(stride_) * size_t(rows_), 128);
}

void TImageBW::SetSample(int x, int y, uint8_t value) {
    x = std::clamp(x, 0, std::max(width_, 1) - 1);
    y = std::clamp(y, 0, std::max(height_, 1) - 1);
    buffer_[size_t(y) * size_t(stride_) + size_t(x)] = value;
}

void TImageBW::ReadBlock(int x, int y, std::array<int, 64>& block) const {
    for (int row = 0; row < 8; ++row) {
        const uint8_t* in = buffer_.data() + size_t(y + row) * size_t(stride_) + size_t(x);
        for (int column = 0; column < 8; ++column) block[size_t(row * 8 + column)] = in[column];
    }
}

void TImageBW::RepeatEdges() {
    const int width = std::max(width_, 1), height = std::max(height_, 1);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = Row(y);
        std::fill(row + width, row + stride_, row[width - 1]);
    }
    for (int y = height; y < rows_; ++y) std::copy(Row(height - 1), Row(height - 1) + stride_, Row(y));
}

// ---- TMpegImage

void TMpegImage::SetSize(int width, int height) {
    const int columns = (width + 15) / 16, rows = (height + 15) / 16;
    Y.SetSize(width, height, 16 * columns, 16 * rows);
    Cb.SetSize(width / 2, height / 2, 8 * columns, 8 * rows);
    Cr.SetSize(width / 2, height / 2, 8 * columns, 8 * rows);
}

void TMpegImage::LoadBitmap(const TMpegBitmap& bitmap) {
    const int bytes = bitmap.BitsPerPixel / 8;
    for (int y = bitmap.Height - 1; y >= 0; --y) {
        const uint8_t* in = bitmap.Bits + std::ptrdiff_t(y) * bitmap.Stride;
        uint8_t* luma = Y.Row(y);
        int r0 = 0, g0 = 0, b0 = 0;
        for (int x = 0; x < bitmap.Width; ++x, in += bytes) {
            const int b = in[0], g = in[1], r = in[2];
            luma[x] = Luma(r, g, b);
            if (x % 2 == 1) {
                const int rm = (r0 + r) / 2, gm = (g0 + g) / 2, bm = (b0 + b) / 2;
                Cb.SetSample(x / 2, y / 2, static_cast<uint8_t>((63 * bm - 21 * rm - 42 * gm) / 128 + 128));
                Cr.SetSample(x / 2, y / 2, static_cast<uint8_t>((63 * rm - 53 * gm - 10 * bm) / 128 + 128));
            }
            r0 = r;
            g0 = g;
            b0 = b;
        }
    }
    Y.RepeatEdges();
    Cb.RepeatEdges();
    Cr.RepeatEdges();
}

// ---- block coding

void MpegForwardDct(std::array<int, 64>& block) {
    for (int row = 0; row < 8; ++row) DctPass(block.data() + row * 8, 1);
    for (int column = 0; column < 8; ++column) DctPass(block.data() + column, 8);
}

void MpegQuantiseIntra(std::array<int, 64>& block, int quantiserScale) {
    const int dc = block[0];
    block[0] = std::clamp(dc >= 0 ? (dc + 4) / 8 : -((4 - dc) / 8), -255, 255);
    for (size_t i = 1; i < 64; ++i) {
        const int step = IntraMatrix[i] * quantiserScale;
        const int f = block[i];
        if (f == 0) continue;
        const int level = (8 * f + (f >= 0 ? step / 2 : -(step / 2))) / step;
        block[i] = std::clamp(level, -255, 255);
    }
}

// ---- TMpegStream

void TMpegStream::PutBits(uint32_t value, int count) {
    while (count > 0) {
        const int take = std::min(count, freeBits_);
        const uint32_t chunk = (value >> (count - take)) & ((1u << take) - 1);
        buffer_[size_t(index_)] |= static_cast<uint8_t>(chunk << (freeBits_ - take));
        freeBits_ -= take;
        count -= take;
        if (freeBits_ == 0) {
            freeBits_ = 8;
            if (++index_ == BufferSize) {
                stream_->WriteBuffer(buffer_.data(), BufferSize);
                buffer_.fill(0);
                index_ = 0;
            }
        }
    }
}

void TMpegStream::Align() {
    if (freeBits_ < 8) PutBits(0, freeBits_);
}

void TMpegStream::Flush() {
    const int bytes = index_ + (freeBits_ < 8 ? 1 : 0);
    if (bytes > 0) stream_->WriteBuffer(buffer_.data(), bytes);
    buffer_.fill(0);
    index_ = 0;
    freeBits_ = 8;
}

void TMpegStream::WriteSequenceHeader(int width, int height, int rateIndex) {
    Align();
    PutBits(SequenceHeaderCode, 32);
    PutBits(uint32_t(width), 12);
    PutBits(uint32_t(height), 12);
    PutBits(1, 4);  // square pixels
    PutBits(uint32_t(MpegRates[size_t(rateIndex)].Code), 4);
    PutBits(0x3FFFF, 18);  // variable bit rate
    PutBits(1, 1);         // marker
    PutBits(32, 10);       // VBV buffer size
    PutBits(0, 1);         // constrained parameters
    PutBits(0, 1);         // no intra matrix
    PutBits(0, 1);         // no non-intra matrix
}

void TMpegStream::WriteGopHeader(int frameNumber, int framesPerSecond) {
    const int seconds = frameNumber / framesPerSecond;
    Align();
    PutBits(GroupStartCode, 32);
    PutBits(0, 1);  // drop frame
    PutBits(uint32_t(seconds / 3600 % 24), 5);
    PutBits(uint32_t(seconds / 60 % 60), 6);
    PutBits(1, 1);  // marker
    PutBits(uint32_t(seconds % 60), 6);
    PutBits(uint32_t(frameNumber % framesPerSecond), 6);
    PutBits(1, 1);  // closed GOP
    PutBits(0, 1);  // broken link
    PutBits(0, 5);
    temporalReference_ = 0;
}

void TMpegStream::WritePictureHeader() {
    Align();
    PutBits(PictureStartCode, 32);
    PutBits(uint32_t(temporalReference_++ & 0x3FF), 10);
    PutBits(1, 3);       // I picture
    PutBits(0xFFFF, 16);  // VBV delay
    PutBits(0, 3);       // no extra information, alignment
    predictors_ = {128, 128, 128};
}

void TMpegStream::WriteSlice(int quantiserScale) {
    Align();
    PutBits(FirstSliceStartCode, 32);
    PutBits(uint32_t(quantiserScale), 5);
    PutBits(0, 1);  // no extra information
}

void TMpegStream::WriteMacroblock(const TMpegImage& image, int mbx, int mby, int quantiserScale) {
    PutBits(1, 1);  // address increment 1
    PutBits(1, 1);  // intra
    std::array<int, 64> block;
    const int x = 16 * mbx, y = 16 * mby;
    for (int i = 0; i < 4; ++i) {
        image.Y.ReadBlock(x + 8 * (i % 2), y + 8 * (i / 2), block);
        CodeBlock(block, MpegBlockY, quantiserScale);
    }
    image.Cb.ReadBlock(x / 2, y / 2, block);
    CodeBlock(block, MpegBlockCb, quantiserScale);
    image.Cr.ReadBlock(x / 2, y / 2, block);
    CodeBlock(block, MpegBlockCr, quantiserScale);
}

void TMpegStream::CodeBlock(std::array<int, 64>& block, int kind, int quantiserScale) {
    MpegForwardDct(block);
    MpegQuantiseIntra(block, quantiserScale);
    CodeCoefficients(block, kind);
}

void TMpegStream::CodeCoefficients(const std::array<int, 64>& quantised, int kind) {
    if (kind < MpegBlockY || kind > MpegBlockCr) throw Exception("Wrong block kind");
    WriteDcDifference(quantised[0] - predictors_[size_t(kind)], kind);
    predictors_[size_t(kind)] = quantised[0];
    int run = 0;
    for (size_t i = 1; i < 64; ++i) {
        const int level = quantised[size_t(ZigZag[i])];
        if (level == 0) {
            ++run;
            continue;
        }
        WriteRunLevel(run, level);
        run = 0;
    }
    PutBits(EndOfBlock.Bits, EndOfBlock.Length);
}

void TMpegStream::WriteDcDifference(int difference, int kind) {
    if (difference < -255 || difference > 255) throw Exception("Invalid DC difference");
    const int size = BitLength(std::abs(difference));
    const TCode& code = kind == MpegBlockY ? DcSizeLuminance[size_t(size)] : DcSizeChrominance[size_t(size)];
    PutBits(code.Bits, code.Length);
    if (size > 0) PutBits(uint32_t(difference > 0 ? difference : difference + (1 << size) - 1), size);
}

void TMpegStream::WriteRunLevel(int run, int level) {
    const int magnitude = std::abs(level);
    if (run <= MaxTableRun && magnitude <= MaxTableLevel) {
        const TCode& code = RunLevelLookup[size_t(run)][size_t(magnitude)];
        if (code.Length > 0) {
            PutBits(code.Bits, code.Length);
            PutBits(level < 0 ? 1 : 0, 1);
            return;
        }
    }
    if (level == 0 || magnitude > 255) throw Exception("Escape level");
    PutBits(Escape.Bits, Escape.Length);
    PutBits(uint32_t(run), 6);
    if (magnitude < 128) {
        PutBits(uint32_t(level) & 0xFF, 8);
    } else if (level > 0) {
        PutBits(0x00, 8);
        PutBits(uint32_t(level), 8);
    } else {
        PutBits(0x80, 8);
        PutBits(uint32_t(256 - magnitude), 8);
    }
}

void TMpegStream::WriteSequenceEnd() {
    PutBits(0, 32);
    Align();
    PutBits(SequenceEndCode, 32);
}

// ---- TMpeg

void TMpeg::Init(int width, int height, int quantiser, int extra, int rateIndex, TStream& stream) {
    if (initialized_ || width < 1 || width > MaxSide || height < 1 || height > MaxSide || quantiser < 1 ||
        quantiser > 31 || rateIndex < 0 || rateIndex > 7)
        throw Exception(MpegInitFailedText);
    width_ = width;
    height_ = height;
    quantiser_ = quantiser;
    extra_ = extra;
    framesPerSecond_ = MpegRates[size_t(rateIndex)].FramesPerSecond;
    image_.SetSize(width, height);
    stream_ = TMpegStream();
    stream_.Attach(&stream);
    stream_.WriteSequenceHeader(width, height, rateIndex);
    stream_.WriteGopHeader(0, framesPerSecond_);
    frameCount_ = 0;
    initialized_ = true;
}

void TMpeg::AddFrame(const TMpegBitmap& bitmap) {
    if (!initialized_) throw Exception(MpegNotInitializedText);
    if (bitmap.Width != width_ || bitmap.Height != height_) throw Exception(MpegBitmapSizeText);
    if (bitmap.BitsPerPixel != 24 && bitmap.BitsPerPixel != 32) throw Exception(MpegBitmapDepthText);
    image_.LoadBitmap(bitmap);
    if (frameCount_ > framesPerSecond_) stream_.WriteGopHeader(frameCount_, framesPerSecond_);
    stream_.WritePictureHeader();
    stream_.WriteSlice(quantiser_);
    const int columns = (width_ + 15) / 16, rows = (height_ + 15) / 16;
    for (int mby = 0; mby < rows; ++mby)
        for (int mbx = 0; mbx < columns; ++mbx) stream_.WriteMacroblock(image_, mbx, mby, quantiser_);
    ++frameCount_;
}

void TMpeg::AddFrame(const TBitmap& bitmap) { AddFrame(MpegBitmapOf(bitmap)); }
void TMpeg::AddFrame(const TPlmBitmap32& bitmap) { AddFrame(MpegBitmapOf(bitmap)); }

void TMpeg::Close() {
    if (!initialized_) return;
    initialized_ = false;
    stream_.WriteSequenceEnd();
    stream_.Flush();
}

// ---- the movie export

namespace {

// False when onFrame stopped it.
bool WriteMovie(TDicomImage& image, TBitmap& frame, int quantiserScale, const TMpegFrameEvent& onFrame,
                TStream& file) {
    TMpeg mpeg;
    try {
        mpeg.Init(frame.Width(), frame.Height(), quantiserScale, 0, 2, file);
        TBitmap rendered;
        const int count = image.GetFrameCount();
        for (int i = 0; i < count; ++i) {
            SetCurrentFrame(image, i);
            // a frame that does not render would repeat the previous picture
            if (!DrawToBitmap(image, rendered, true))
                throw Exception(Format("No Image Data or decompress fail (frame %d)", {i}));
            frame.Canvas().Draw((frame.Width() - rendered.Width()) / 2, (frame.Height() - rendered.Height()) / 2,
                                rendered);
            mpeg.AddFrame(frame);
            if (onFrame && !onFrame(i + 1)) return false;
        }
    } catch (...) {
        try {
            mpeg.Close();
        } catch (const Exception&) {
            // the first failure is the one to report
        }
        throw;
    }
    mpeg.Close();
    return true;
}

} // namespace

bool SaveImageAsMpeg(TDicomAttributes& attributes, const std::string& fileName, int quantiserScale,
                     const TMpegFrameEvent& onFrame) {
    TDicomImage* image = attributes.ImageData();
    if (!image) throw Exception("none pixel data");
    TBitmap frame;
    frame.SetSize(RoundUp16(image->Columns), RoundUp16(image->Rows));
    // The movie takes the file's name only when whole: a failed export leaves no
    // half-made file and keeps an older one.
    const std::string temp = TempFileNameFor(fileName);
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(temp, TFileMode::fmCreate);
    } catch (const EFCreateError&) {
        throw EFCreateError("Cannot create file \"" + fileName + "\"");
    }
    try {
        if (!WriteMovie(*image, frame, quantiserScale, onFrame, *file)) {
            file.reset();
            std::remove(temp.c_str());
            return false;
        }
        file->Close();
        file.reset();
        if (std::rename(temp.c_str(), fileName.c_str()) != 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    } catch (...) {
        file.reset();
        std::remove(temp.c_str());
        throw;
    }
    return true;
}

} // namespace vistrel
