/*
 * Encodes the frames of an image as an MPEG-1 video stream made of intra pictures. SaveImageAsMpeg
 * renders frame after frame into one bitmap and hands it to TMpeg, which converts it to luma and
 * half-size chroma planes, then runs 8 x 8 blocks through the transform, the quantiser and the
 * variable-length coder. TMpegStream gathers the bits and keeps the state that links blocks: the
 * DC predictors and the picture number in the group. The order is Init, AddFrame per picture,
 * Close; Close writes the end code and flushes what is still buffered.
 */
#include "dicom/pictures/DCM_MpegWrite.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <emmintrin.h>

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
    // The code is right-aligned, so its leading zeros survive only through Length: "00101" is
    // stored as 5 with length 5.
    uint32_t Bits;
    int Length;
};

// Reads the text as a binary number, most significant bit first; a character other than '1' counts
// as 0.
constexpr TCode CodeOf(std::string_view bits) {
    uint32_t value = 0;
    for (char c : bits) value = value * 2 + (c == '1' ? 1 : 0);
    return {value, static_cast<int>(bits.size())};
}

// dct_dc_size_luminance and dct_dc_size_chrominance, sizes 0..8.
constexpr std::array<TCode, 9> DcSizeLuminance{CodeOf("100"),    CodeOf("00"),      CodeOf("01"),
                                               CodeOf("101"),    CodeOf("110"),     CodeOf("1110"),
                                               CodeOf("11110"),  CodeOf("111110"),  CodeOf("1111110")};
// Both tables stop at size 8 because WriteDcDifference refuses differences beyond 255, which has
// eight bits.
constexpr std::array<TCode, 9> DcSizeChrominance{CodeOf("00"),      CodeOf("01"),      CodeOf("10"),
                                                 CodeOf("110"),     CodeOf("1110"),    CodeOf("11110"),
                                                 CodeOf("111110"),  CodeOf("1111110"), CodeOf("11111110")};

// Closes a block's coefficient list; the decoder takes the remaining coefficients as zero.
constexpr TCode EndOfBlock = CodeOf("10");
constexpr TCode Escape = CodeOf("000001");

struct TRunLevelCode {
    // Zero coefficients skipped before this one in zigzag order.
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

// The largest run and level in the table above. They size the lookup and guard its indexing, so
// they must follow a change to the table.
constexpr int MaxTableRun = 26;
constexpr int MaxTableLevel = 31;

// The table by run and level; Length 0 where a pair has no code of its own.
using TRunLevelLookup = std::array<std::array<TCode, MaxTableLevel + 1>, MaxTableRun + 1>;

// Pairs absent from the table keep the zero Length given by value initialisation, which sends
// WriteRunLevel on to the escape form. The column for level 0 stays empty too.
constexpr TRunLevelLookup MakeRunLevelLookup() {
    TRunLevelLookup lookup{};
    for (const TRunLevelCode& entry : RunLevelCodes) lookup[size_t(entry.Run)][size_t(entry.Level)] = entry.Code;
    return lookup;
}

constexpr TRunLevelLookup RunLevelLookup = MakeRunLevelLookup();

// Maps a position in the scan to its index in natural order: position 2 is index 8, the first
// column of the second row. Low frequencies come first, so zeros tend to gather at the end, where
// the end-of-block code covers them.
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

// The largest value the 12-bit size fields of the sequence header can hold.
constexpr int MaxSide = 4095;

// Rounds up to whole macroblocks: 500 gives 512, while 512 and 0 stay as they are.
int RoundUp16(int value) { return (value + 15) / 16 * 16; }

// The 8-point pass over each column of an 8 x 8 block (x[c], x[8 + c], ..., x[56 + c]),
// cosines scaled by 4096; the columns are independent lanes, which the compiler vectorises.
void DctColumns(int* x) {
    for (int c = 0; c < 8; ++c) {
        const int x0 = x[c], x1 = x[8 + c], x2 = x[16 + c], x3 = x[24 + c];
        const int x4 = x[32 + c], x5 = x[40 + c], x6 = x[48 + c], x7 = x[56 + c];
        // Sums of mirrored samples feed the even coefficients and differences the odd ones, which
        // saves about half of the multiplications.
        const int s07 = x0 + x7, s16 = x1 + x6, s25 = x2 + x5, s34 = x3 + x4;
        const int d07 = x0 - x7, d16 = x1 - x6, d25 = x2 - x5, d34 = x3 - x4;
        // 2896 / 4096 stands for cos(pi / 4).
        const int p = (d16 + d25) * 2896 / 4096;
        const int q = (d16 - d25) * 2896 / 4096;
        // Dividing by 8192 instead of 4096 adds the factor 1/2 that makes an 8-point pass
        // orthonormal. A column of 362s sums to 2896 and gives 2896 * 2896 / 8192 = 1023, because
        // integer division truncates towards zero.
        x[c] = (s07 + s34 + s16 + s25) * 2896 / 8192;
        x[32 + c] = ((s07 + s34) - (s16 + s25)) * 2896 / 8192;
        x[16 + c] = ((s07 - s34) * 3784 + (s16 - s25) * 1567) / 8192;
        x[48 + c] = ((s07 - s34) * 1567 - (s16 - s25) * 3784) / 8192;
        x[8 + c] = ((d07 + p) * 4017 + (q + d34) * 799) / 8192;
        x[56 + c] = ((d07 + p) * 799 - (q + d34) * 4017) / 8192;
        x[40 + c] = ((d07 - p) * 2276 + (d34 - q) * 3406) / 8192;
        x[24 + c] = ((d07 - p) * 3406 - (d34 - q) * 2276) / 8192;
    }
}

// The same pass over one row of eight.
void DctRow(int* x) {
    const int x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
    const int s07 = x0 + x7, s16 = x1 + x6, s25 = x2 + x5, s34 = x3 + x4;
    const int d07 = x0 - x7, d16 = x1 - x6, d25 = x2 - x5, d34 = x3 - x4;
    const int p = (d16 + d25) * 2896 / 4096;
    const int q = (d16 - d25) * 2896 / 4096;
    // A row of eight 128s gives 1024 * 2896 / 8192 = 362 here and zeros in the other seven places.
    x[0] = (s07 + s34 + s16 + s25) * 2896 / 8192;
    x[4] = ((s07 + s34) - (s16 + s25)) * 2896 / 8192;
    x[2] = ((s07 - s34) * 3784 + (s16 - s25) * 1567) / 8192;
    x[6] = ((s07 - s34) * 1567 - (s16 - s25) * 3784) / 8192;
    x[1] = ((d07 + p) * 4017 + (q + d34) * 799) / 8192;
    x[7] = ((d07 + p) * 799 - (q + d34) * 4017) / 8192;
    x[5] = ((d07 - p) * 2276 + (d34 - q) * 3406) / 8192;
    x[3] = ((d07 - p) * 3406 - (d34 - q) * 2276) / 8192;
}

// Round(0.2578125 r + 0.50703125 g + 0.09453125 b) + 16. The weights are 330, 649 and
// 121 / 1280: away from a tie the integer quotient rounds as the sum of doubles does.
inline uint8_t Luma(int r, int g, int b) {
    // White gives 1100 * 255 = 280500, which is 219 with rest 180, so 235; black gives 16. The
    // result stays within 16..235 and fits the byte.
    const int scaled = 330 * r + 649 * g + 121 * b;
    const int whole = scaled / 1280, rest = scaled - whole * 1280;
    if (rest == 640) [[unlikely]]
        return static_cast<uint8_t>(Round(0.2578125 * r + 0.50703125 * g + 0.09453125 * b) + 16);
    return static_cast<uint8_t>(whole + (rest > 640 ? 1 : 0) + 16);
}

// Luma of `count` pixels of B, G, R (and a fourth byte at 4 bytes a pixel), eight at a
// time: the quotient by 1280 as (scaled / 256) / 5, the fifth by 52429 / 2^18 (exact for
// the 1096 values scaled / 256 can take); ties go through Luma's own rounding.
void LumaRow(const uint8_t* in, int bytes, int count, uint8_t* out) {
    // The red weight sits in the low half of a 32-bit lane and the green weight in the high half,
    // matching the r, g order that unpacking produces for the multiply-add.
    const __m128i redGreen = _mm_set1_epi32(649 << 16 | 330);
    const __m128i blue = _mm_set1_epi32(121);
    const __m128i fifth = _mm_set1_epi16(short(52429));
    const __m128i base = _mm_set1_epi32(1280);
    const __m128i half = _mm_set1_epi16(640);
    const __m128i offset = _mm_set1_epi16(16);
    int x = 0;
    for (; x + 8 <= count; x += 8, in += 8 * bytes) {
        const auto at = [&](int i, int c) { return short(in[i * bytes + c]); };
        const __m128i r = _mm_setr_epi16(at(0, 2), at(1, 2), at(2, 2), at(3, 2), at(4, 2), at(5, 2), at(6, 2), at(7, 2));
        const __m128i g = _mm_setr_epi16(at(0, 1), at(1, 1), at(2, 1), at(3, 1), at(4, 1), at(5, 1), at(6, 1), at(7, 1));
        const __m128i b = _mm_setr_epi16(at(0, 0), at(1, 0), at(2, 0), at(3, 0), at(4, 0), at(5, 0), at(6, 0), at(7, 0));
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), redGreen),
                                          _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), blue));
        const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), redGreen),
                                           _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), blue));
        // The shifted value is at most 280500 / 256 = 1095, so the signed pack to 16 bits loses
        // nothing.
        const __m128i shifted = _mm_packs_epi32(_mm_srli_epi32(low, 8), _mm_srli_epi32(high, 8));
        // mulhi drops 16 bits and the shift two more, which together make the 2^18 of the division
        // by five.
        const __m128i whole = _mm_srli_epi16(_mm_mulhi_epu16(shifted, fifth), 2);
        const __m128i restLow = _mm_sub_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(whole, zero), base));
        const __m128i restHigh = _mm_sub_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(whole, zero), base));
        const __m128i rest = _mm_packs_epi32(restLow, restHigh);
        // A true comparison is -1 in its lane, so subtracting it adds the one that rounds up.
        const __m128i luma = _mm_sub_epi16(_mm_add_epi16(whole, offset), _mm_cmpgt_epi16(rest, half));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(luma, zero));
        // movemask yields two bits per 16-bit lane, hence the test of bit 2 * i. The value just
        // stored for a tied pixel is overwritten.
        if (int ties = _mm_movemask_epi8(_mm_cmpeq_epi16(rest, half)); ties != 0) [[unlikely]]
            for (int i = 0; i < 8; ++i)
                if (ties & (1 << (2 * i))) out[x + i] = Luma(at(i, 2), at(i, 1), at(i, 0));
    }
    // The last pixels, at most seven, go one by one, so nothing past the end of the row is read or
    // written.
    for (; x < count; ++x, in += bytes) out[x] = Luma(in[2], in[1], in[0]);
}

// Bits needed for a magnitude: 0 gives 0, 5 gives 3 and 255 gives 8.
int BitLength(int value) { return value > 0 ? std::bit_width(unsigned(value)) : 0; }

// The steps of the intra matrix at each quantiser scale 1..31, as floats, and their halves.
struct TIntraSteps {
    // The 16-byte alignment is required by the aligned loads in MpegQuantiseIntra.
    alignas(16) std::array<float, 64> Step{};
    alignas(16) std::array<int32_t, 64> Half{};
};

constexpr int MaxQuantiserScale = 31;
// Up to this |F| the dividend 8 |F| + step / 2 is below 2^21: exact as a float, and its
// rounded float quotient truncates to the integer one wherever that is below 256 (the
// quotient's distance to the next integer, at least 1 / step, is far above the rounding).
constexpr int32_t MaxFloatMagnitude = (1 << 17) - 1;

// The array is indexed by the scale itself. Entry 0 stays zero and is not used, since the
// quantiser tests for a scale of at least 1 before it looks here.
constexpr std::array<TIntraSteps, MaxQuantiserScale + 1> MakeIntraSteps() {
    std::array<TIntraSteps, MaxQuantiserScale + 1> steps{};
    for (int scale = 1; scale <= MaxQuantiserScale; ++scale)
        for (size_t i = 0; i < 64; ++i) {
            const int step = IntraMatrix[i] * scale;
            steps[size_t(scale)].Step[i] = float(step);
            steps[size_t(scale)].Half[i] = step / 2;
        }
    return steps;
}

constexpr std::array<TIntraSteps, MaxQuantiserScale + 1> IntraSteps = MakeIntraSteps();

} // namespace

// The view borrows the bitmap's pixels, so the bitmap must outlive it and keep its size. An empty
// bitmap gives a null pointer, because it has no row 0 to point at.
TMpegBitmap MpegBitmapOf(const TBitmap& bitmap) {
    return {bitmap.Width(), bitmap.Height(), 24, bitmap.Empty() ? nullptr : bitmap.ScanLine(0), bitmap.Stride()};
}

// Rows are taken as packed, four bytes a pixel with no padding between them.
TMpegBitmap MpegBitmapOf(const TPlmBitmap32& bitmap) {
    return {bitmap.Width(), bitmap.Height(), 32, reinterpret_cast<const uint8_t*>(bitmap.Bits()),
            std::ptrdiff_t(bitmap.Width()) * 4};
}

// ---- TImageBW

TImageBW::TImageBW() { SetSize(64, 64, 64, 64); }

// Stride and row count cover the coded size, rounded up to 16, so whole blocks can be read past
// the visible edge. For a picture 100 wide, chroma is 50 wide with a coded width of 56 and a
// stride of 64. The fill value 128 is neutral chroma, and it stays when the picture is one pixel
// wide and so has no pair to take chroma from.
void TImageBW::SetSize(int width, int height, int codedWidth, int codedHeight) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    stride_ = RoundUp16(std::max({width_, codedWidth, 1}));
    rows_ = RoundUp16(std::max({height_, codedHeight, 1}));
    buffer_.assign(size_t(stride_) * size_t(rows_), 128);
}

// Coordinates outside the picture are moved to the nearest edge sample, so the padding cannot be
// written here.
void TImageBW::SetSample(int x, int y, uint8_t value) {
    x = std::clamp(x, 0, std::max(width_, 1) - 1);
    y = std::clamp(y, 0, std::max(height_, 1) - 1);
    buffer_[size_t(y) * size_t(stride_) + size_t(x)] = value;
}

// There is no range check: x + 7 and y + 7 must lie inside the allocated plane, which holds for
// the macroblock positions AddFrame walks through.
void TImageBW::ReadBlock(int x, int y, std::array<int, 64>& block) const {
    for (int row = 0; row < 8; ++row) {
        const uint8_t* in = buffer_.data() + size_t(y + row) * size_t(stride_) + size_t(x);
        for (int column = 0; column < 8; ++column) block[size_t(row * 8 + column)] = in[column];
    }
}

// Columns come first, because the rows copied below take the full stride, padding included.
// Repeating the edge avoids a sharp step inside partly covered blocks, which would cost bits and
// disturb the visible part.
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
    // The size in macroblocks, rounded up: 100 x 50 gives 7 x 4. Chroma has 8 x 8 samples for a
    // macroblock of 16 x 16 pixels, hence the factor 8 below.
    const int columns = (width + 15) / 16, rows = (height + 15) / 16;
    Y.SetSize(width, height, 16 * columns, 16 * rows);
    // An odd side is halved downwards, so its last column or row has no chroma sample of its own.
    Cb.SetSize(width / 2, height / 2, 8 * columns, 8 * rows);
    Cr.SetSize(width / 2, height / 2, 8 * columns, 8 * rows);
}

void TMpegImage::LoadBitmap(const TMpegBitmap& bitmap) {
    const int bytes = bitmap.BitsPerPixel / 8;
    // Rows are converted bottom-up and chroma row k is set by picture rows 2k + 1, then 2k
    // (the rows past the last chroma row fall on it): the lowest one, 2k, is what stays.
    const int chromaRows = std::max(Cb.Height(), 1);
    for (int y = bitmap.Height - 1; y >= 0; --y) {
        // The offset is signed, so a bitmap stored bottom-up works with a negative stride when
        // Bits points at its top row.
        const uint8_t* row = bitmap.Bits + std::ptrdiff_t(y) * bitmap.Stride;
        uint8_t* luma = Y.Row(y);
        // the next row up is the next one read: fetched while this one is converted
        if (y > 0)
            for (int i = 0; i < bitmap.Width * bytes; i += 64)
                _mm_prefetch(reinterpret_cast<const char*>(row - bitmap.Stride + i), _MM_HINT_T0);
        LumaRow(row, bytes, bitmap.Width, luma);
        // With a height of 5 there are two chroma rows: picture rows 0 and 2 fill them, while row
        // 4 adds luma alone.
        if (y % 2 != 0 || y / 2 >= chromaRows) continue;
        uint8_t* cb = Cb.Row(y / 2);
        uint8_t* cr = Cr.Row(y / 2);
        const uint8_t* in = row;
        // x is the right pixel of a pair, so an odd last column is left out and no pixel past the
        // row is read.
        for (int x = 1; x < bitmap.Width; x += 2, in += 2 * bytes) {
            const int rm = (in[2] + in[bytes + 2]) / 2, gm = (in[1] + in[bytes + 1]) / 2, bm = (in[0] + in[bytes]) / 2;
            // The weights sum to zero, so grey gives exactly 128. The largest deviation is 63 *
            // 255 / 128 = 125 either way, so values run from 3 to 253 and need no clamp.
            cb[x / 2] = static_cast<uint8_t>((63 * bm - 21 * rm - 42 * gm) / 128 + 128);
            cr[x / 2] = static_cast<uint8_t>((63 * rm - 53 * gm - 10 * bm) / 128 + 128);
        }
    }
    Y.RepeatEdges();
    Cb.RepeatEdges();
    Cr.RepeatEdges();
}

// ---- block coding

void MpegForwardDct(std::array<int, 64>& block) {
    // Both passes truncate, so swapping them could change the low bits of the result. A flat block
    // of 128 ends with 1023 in block[0] and zeros elsewhere.
    for (int row = 0; row < 8; ++row) DctRow(block.data() + 8 * row);
    DctColumns(block.data());
}

void MpegQuantiseIntra(std::array<int, 64>& block, int quantiserScale) {
    const int dc = block[0];
    // The DC step is 8 whatever the scale, rounded to nearest: 1023 gives 1027 / 8 = 128, the
    // value the predictors start from.
    block[0] = std::clamp(dc >= 0 ? (dc + 4) / 8 : -((4 - dc) / 8), -255, 255);
    if (quantiserScale >= 1 && quantiserScale <= MaxQuantiserScale) {
        // (8 |F| + step / 2) / step with the sign of F, as the division below gives it,
        // four at a time; the DC term is the one above
        const TIntraSteps& steps = IntraSteps[size_t(quantiserScale)];
        const __m128i limit = _mm_set1_epi32(MaxFloatMagnitude);
        const __m128 top = _mm_set1_ps(255.0f);
        __m128i out[16];
        // Collects the lanes whose magnitude is too large for the float path. Results wait in out,
        // so the AC terms are still untouched if the integer loop has to take over.
        __m128i beyond = _mm_setzero_si128();
        for (size_t i = 0; i < 16; ++i) {
            const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + 4 * i));
            // All ones for a negative value, zero otherwise. Xor and subtract negate under this
            // mask, first to get the magnitude and later to restore the sign.
            const __m128i sign = _mm_srai_epi32(f, 31);
            const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(f, sign), sign);  // INT_MIN stays negative
            beyond = _mm_or_si128(beyond, _mm_or_si128(_mm_cmpgt_epi32(magnitude, limit),
                                                       _mm_cmplt_epi32(magnitude, _mm_setzero_si128())));
            const __m128i dividend = _mm_add_epi32(
                _mm_slli_epi32(magnitude, 3), _mm_load_si128(reinterpret_cast<const __m128i*>(steps.Half.data() + 4 * i)));
            const __m128 quotient = _mm_div_ps(_mm_cvtepi32_ps(dividend), _mm_load_ps(steps.Step.data() + 4 * i));
            // Capping at 255 before the conversion matches the clamp in the integer loop and keeps
            // the level within what WriteRunLevel can write.
            const __m128i level = _mm_cvttps_epi32(_mm_min_ps(quotient, top));
            out[i] = _mm_sub_epi32(_mm_xor_si128(level, sign), sign);
        }
        if (_mm_movemask_epi8(beyond) == 0) {
            // The vectors cover index 0 as well, so the DC level computed above is put back after
            // the store.
            const int first = block[0];
            for (size_t i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block.data() + 4 * i), out[i]);
            block[0] = first;
            return;
        }
    }
    // Reached for a scale outside 1..31 or a magnitude beyond the limit. With scale 8 and matrix
    // entry 16 the step is 128, and a coefficient of 100 gives (800 + 64) / 128 = 6. Half a step
    // is added with the sign of f, because the division truncates towards zero.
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
    if (count <= 0) return;
    // New bits enter at the low end. Fewer than 32 bits are pending on entry, so at most 63 are
    // held before a word is stored. The mask drops higher bits of value; a count of 32 is handled
    // apart because shifting a 32-bit one by 32 is undefined.
    bits_ = bits_ << count | (count < 32 ? value & ((1u << count) - 1) : value);
    pending_ += count;
    if (pending_ >= 32) StoreWord();
}

// Writes the oldest 32 pending bits, highest byte first as MPEG orders them. Bits already sent
// remain above the pending ones and are cut off by the conversion to 32 bits.
void TMpegStream::StoreWord() {
    pending_ -= 32;
    const uint32_t word = uint32_t(bits_ >> pending_);
    uint8_t* out = buffer_.data() + index_;
    out[0] = uint8_t(word >> 24);
    out[1] = uint8_t(word >> 16);
    out[2] = uint8_t(word >> 8);
    out[3] = uint8_t(word);
    index_ += 4;
    // index_ can pass BufferSize by up to three bytes, so the buffer needs that much room behind
    // it; the surplus moves to the front.
    if (index_ >= BufferSize) {
        stream_->WriteBuffer(buffer_.data(), BufferSize);
        index_ -= BufferSize;
        std::copy_n(buffer_.begin() + BufferSize, index_, buffer_.begin());
    }
}

// Takes out the whole bytes that are too few for StoreWord, at most three when Flush calls it.
void TMpegStream::StoreBytes() {
    while (pending_ >= 8) {
        pending_ -= 8;
        buffer_[size_t(index_)] = uint8_t(bits_ >> pending_);
        if (++index_ == BufferSize) {
            stream_->WriteBuffer(buffer_.data(), BufferSize);
            index_ = 0;
        }
    }
}

// Start codes must begin on a byte boundary. With 13 bits pending this adds 3 zeros. The pending
// count still tells the alignment after StoreWord, which removes a multiple of eight bits.
void TMpegStream::Align() {
    if (pending_ % 8 != 0) PutBits(0, 8 - pending_ % 8);
}

void TMpegStream::Flush() {
    StoreBytes();
    // a partly filled byte, zeros after its bits
    if (pending_ > 0) buffer_[size_t(index_++)] = uint8_t(bits_ << (8 - pending_));
    if (index_ > 0) stream_->WriteBuffer(buffer_.data(), index_);
    // The state is cleared because the padding has ended the bit sequence; flushing in the middle
    // of a picture would insert stray zeros.
    index_ = 0;
    bits_ = 0;
    pending_ = 0;
}

// After the start code the fields add up to 64 bits, so the header ends on a byte boundary.
// Nothing is checked here: Init has made sure that the sizes fit 12 bits and that rateIndex is
// within 0..7.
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

// The time code is derived from the frame number. At 25 frames a second, frame 91530 is second
// 3661 with 5 frames left, written as 1 hour, 1 minute, 1 second and picture 5. Hours wrap after a
// day.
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
    // Picture numbers count from zero within a group.
    temporalReference_ = 0;
}

void TMpegStream::WritePictureHeader() {
    Align();
    PutBits(PictureStartCode, 32);
    PutBits(uint32_t(temporalReference_++ & 0x3FF), 10);
    PutBits(1, 3);       // I picture
    PutBits(0xFFFF, 16);  // VBV delay
    PutBits(0, 3);       // no extra information, alignment
    // Prediction restarts at mid-grey, 1024 / 8, where a slice begins. Doing it here instead of in
    // WriteSlice works because a picture has a single slice; a second one would need its own
    // reset.
    predictors_ = {128, 128, 128};
}

// The start code names the first macroblock row, and the slice then runs on through the whole
// picture. quantiserScale must fit its 5 bits.
void TMpegStream::WriteSlice(int quantiserScale) {
    Align();
    PutBits(FirstSliceStartCode, 32);
    PutBits(uint32_t(quantiserScale), 5);
    PutBits(0, 1);  // no extra information
}

// Codes 16 x 16 pixels as four luma blocks, left to right and then down, followed by one Cb and
// one Cr block, the order a decoder expects. The fixed address increment of 1 means macroblocks
// must be written in raster order without gaps.
void TMpegStream::WriteMacroblock(const TMpegImage& image, int mbx, int mby, int quantiserScale) {
    PutBits(3, 2);  // address increment 1, intra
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

// The transform and the quantiser overwrite block, so the caller must refill it before the next
// call.
void TMpegStream::CodeBlock(std::array<int, 64>& block, int kind, int quantiserScale) {
    MpegForwardDct(block);
    MpegQuantiseIntra(block, quantiserScale);
    CodeCoefficients(block, kind);
}

void TMpegStream::CodeCoefficients(const std::array<int, 64>& quantised, int kind) {
    // Checked first, because kind indexes predictors_.
    if (kind < MpegBlockY || kind > MpegBlockCr) throw Exception("Wrong block kind");
    WriteDcDifference(quantised[0] - predictors_[size_t(kind)], kind);
    // Y, Cb and Cr have separate predictors, and a luma block is predicted from the luma block
    // coded before it. The quantised value is kept because that is what the decoder has to predict
    // from.
    predictors_[size_t(kind)] = quantised[0];
    // the levels in zigzag order and a mask of the non-zero ones; each run is a gap in it
    alignas(16) int scan[64];
    for (size_t i = 0; i < 64; ++i) scan[i] = quantised[size_t(ZigZag[i])];
    uint64_t nonZero = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
        const __m128i* v = reinterpret_cast<const __m128i*>(scan + i);
        // saturating packs keep a non-zero value non-zero
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(_mm_load_si128(v), _mm_load_si128(v + 1)),
                                              _mm_packs_epi32(_mm_load_si128(v + 2), _mm_load_si128(v + 3)));
        // Bit i of the mask stands for scan position i.
        nonZero |= uint64_t(uint32_t(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) & 0xFFFF)) << i;
    }
    // The DC term has already been written as a difference.
    nonZero &= ~uint64_t(1);
    int last = 0;
    while (nonZero != 0) {
        const int i = std::countr_zero(nonZero);
        nonZero &= nonZero - 1;
        // The run is the gap since the last coded position: levels at positions 1 and 4 give runs
        // 0 and 2.
        WriteRunLevel(i - last - 1, scan[i]);
        last = i;
    }
    PutBits(EndOfBlock.Bits, EndOfBlock.Length);
}

// Writes the bit count of the difference, then that many bits. 5 has size 3 and bits 101; -5
// becomes -5 + 7 = 2, bits 010, so a leading 0 marks a negative value. 0 has size 0 and no extra
// bits.
void TMpegStream::WriteDcDifference(int difference, int kind) {
    if (difference < -255 || difference > 255) throw Exception("Invalid DC difference");
    const int size = BitLength(std::abs(difference));
    const TCode& code = kind == MpegBlockY ? DcSizeLuminance[size_t(size)] : DcSizeChrominance[size_t(size)];
    const uint32_t bits = uint32_t(difference > 0 ? difference : difference + (1 << size) - 1);
    PutBits(code.Bits << size | bits, code.Length + size);
}

void TMpegStream::WriteRunLevel(int run, int level) {
    const int magnitude = std::abs(level);
    // The bounds are tested first because both values index the lookup.
    if (run <= MaxTableRun && magnitude <= MaxTableLevel) {
        const TCode& code = RunLevelLookup[size_t(run)][size_t(magnitude)];
        if (code.Length > 0) {
            // The sign follows the code as one bit: run 0 with level -1 is 11 and then 1.
            PutBits(code.Bits << 1 | (level < 0 ? 1 : 0), code.Length + 1);
            return;
        }
    }
    if (level == 0 || magnitude > 255) throw Exception("Escape level");
    const uint32_t head = Escape.Bits << 6 | (uint32_t(run) & 0x3F);
    // The escape form is six bits of run, then the level. Magnitudes below 128 take 8 bits in
    // two's complement. Larger ones take 16: 200 is 0x00C8, and -200 is 0x8000 with 256 - 200 =
    // 56, so 0x8038. The longest form has 28 bits and fits one PutBits call.
    if (magnitude < 128)
        PutBits(head << 8 | (uint32_t(level) & 0xFF), Escape.Length + 14);
    else if (level > 0)
        PutBits(head << 16 | uint32_t(level), Escape.Length + 22);
    else
        PutBits(head << 16 | 0x8000 | uint32_t(256 - magnitude), Escape.Length + 22);
}

// Zero bits may stand before a start code as stuffing, so these 32 do not disturb the decoder;
// Align then completes the byte.
void TMpegStream::WriteSequenceEnd() {
    PutBits(0, 32);
    Align();
    PutBits(SequenceEndCode, 32);
}

// ---- TMpeg

void TMpeg::Init(int width, int height, int quantiser, int extra, int rateIndex, TStream& stream) {
    // An object already in use is refused as well, so Close must come before a second Init.
    if (initialized_ || width < 1 || width > MaxSide || height < 1 || height > MaxSide || quantiser < 1 ||
        quantiser > 31 || rateIndex < 0 || rateIndex > 7)
        throw Exception(MpegInitFailedText);
    width_ = width;
    height_ = height;
    quantiser_ = quantiser;
    extra_ = extra;
    framesPerSecond_ = MpegRates[size_t(rateIndex)].FramesPerSecond;
    image_.SetSize(width, height);
    // A fresh stream object drops the bits, predictors and counters of an earlier movie. The
    // target stream is held by pointer and must live until Close.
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
    // The checks above precede the first write, so a refused bitmap leaves the movie as it was.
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
    // Cleared before writing, so a second Close after a failed one does nothing.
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
            // Moves the image's current frame and does not restore it, so a caller that needs the
            // old one must save it.
            SetCurrentFrame(image, i);
            // a frame that does not render would repeat the previous picture
            if (!DrawToBitmap(image, rendered, true))
                throw Exception(Format("No Image Data or decompress fail (frame %d)", {i}));
            // Centres the picture in the padded frame: a 500 x 300 picture in 512 x 304 starts at
            // (6, 2).
            frame.Canvas().Draw((frame.Width() - rendered.Width()) / 2, (frame.Height() - rendered.Height()) / 2,
                                rendered);
            mpeg.AddFrame(frame);
            // The callback gets the number of frames written so far. Stopping skips Close, since
            // the caller deletes the file.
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
    // Sides are padded to whole macroblocks before Init sees them, so with its limit of 4095 the
    // largest side that passes is 4080.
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
            // The stream is released before its file is deleted, here and in the handler below.
            file.reset();
            std::remove(temp.c_str());
            return false;
        }
        // The file is closed before it is renamed, so nothing still writes to it under its final
        // name.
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
