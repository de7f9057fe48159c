#include "dicom/pictures/PlmPpmGr.h"

#include <algorithm>
#include <cstring>

#include "dicom/dictionary/PlmMsg.h"
#include "platform/graphics/Bitmap24.h"

namespace vistrel {

namespace {

constexpr int MsgNotValidPpm = 93;
constexpr int BufferSize = 4096;
constexpr int MaxLineLength = 69;
constexpr uint32_t MaxSampleValue = 65535;
// Numbers saturate here: far above any size a picture may have, far below overflow.
constexpr uint64_t NumberLimit = uint64_t(1) << 40;

ENorvessaError NotValidPpm() { return ENorvessaError(std::string(KitMessages[MsgNotValidPpm])); }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The reading primitives over a buffer refilled from the stream.
class TPpmReader {
public:
    explicit TPpmReader(TStream& stream) : stream_(stream) {}

    // At the end of the stream a line feed stands in once for the blank after a last
    // number; asking again is an error.
    uint8_t NextByte() {
        if (pos_ == size_ && !Fill()) {
            if (endGiven_) throw NotValidPpm();
            endGiven_ = true;
            return '\n';
        }
        return buffer_[pos_++];
    }

    // "#" skips to the end of its line; line ends read as blanks.
    uint8_t NextChar() {
        uint8_t c = NextByte();
        if (c == '#') {
            while (c != '\n' && c != '\r') c = NextByte();
        }
        return c == '\n' || c == '\r' ? ' ' : c;
    }

    // Skips to a digit and reads the decimal number there (saturating at NumberLimit).
    // The character after the last digit is consumed: as a single raw byte when
    // rawAfter (the blank before a raw raster), else as a character.
    uint64_t NextNumber(bool rawAfter = false) {
        uint8_t c = NextChar();
        while (!IsDigit(c)) c = NextChar();
        uint64_t value = 0;
        while (IsDigit(c)) {
            value = std::min(value * 10 + (c - '0'), NumberLimit);
            c = rawAfter ? NextByte() : NextChar();
        }
        return value;
    }

    // A text bitmap sample: one digit, blanks and comments skipped.
    uint32_t NextDigit() {
        uint8_t c = NextChar();
        while (!IsDigit(c)) c = NextChar();
        return c - '0';
    }

    // Raster bytes; a raster cut short is an error (no stand-in byte).
    void ReadRaw(uint8_t* out, size_t count) {
        while (count > 0) {
            if (pos_ == size_ && !Fill()) throw NotValidPpm();
            const size_t n = std::min(count, static_cast<size_t>(size_ - pos_));
            std::memcpy(out, buffer_ + pos_, n);
            pos_ += static_cast<int>(n);
            out += n;
            count -= n;
        }
    }

    // Bytes still to come, buffered or in the stream.
    int64_t Remaining() { return (size_ - pos_) + std::max<int64_t>(stream_.GetSize() - stream_.GetPosition(), 0); }

private:
    bool Fill() {
        const int64_t n = stream_.Read(buffer_, BufferSize);
        pos_ = 0;
        size_ = static_cast<int>(std::max<int64_t>(n, 0));
        return size_ > 0;
    }

    TStream& stream_;
    uint8_t buffer_[BufferSize];
    int size_ = 0;
    int pos_ = 0;
    bool endGiven_ = false;
};

// Bytes gathered in a buffer, flushed when full and at the end; text samples wrapped
// before they would pass MaxLineLength characters.
class TPpmWriter {
public:
    explicit TPpmWriter(TStream& stream) : stream_(stream) {}

    void Put(uint8_t b) {
        if (size_ == BufferSize) Flush();
        buffer_[size_++] = b;
    }
    void Put(const uint8_t* bytes, size_t count) {
        while (count > 0) {
            if (size_ == BufferSize) Flush();
            const size_t n = std::min(count, static_cast<size_t>(BufferSize - size_));
            std::memcpy(buffer_ + size_, bytes, n);
            size_ += static_cast<int>(n);
            bytes += n;
            count -= n;
        }
    }
    // A header line; after numbers it starts on a new line.
    void Line(const std::string& text) {
        EndLine();
        Put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        Put('\n');
    }
    void Number(uint32_t value) {
        char digits[12];
        int length = 0;
        do {
            digits[length++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        if (column_ > 0) {
            if (column_ + 1 + length > MaxLineLength) {
                Put('\n');
                column_ = 0;
            } else {
                Put(' ');
                ++column_;
            }
        }
        column_ += length;
        while (length > 0) Put(static_cast<uint8_t>(digits[--length]));
    }
    void EndLine() {
        if (column_ == 0) return;
        Put('\n');
        column_ = 0;
    }
    void Flush() {
        if (size_ > 0) stream_.WriteBuffer(buffer_, size_);
        size_ = 0;
    }

private:
    TStream& stream_;
    uint8_t buffer_[BufferSize];
    int size_ = 0;
    int column_ = 0;
};

} // namespace

std::string& PpmCreatorAddress() {
    static std::string address = "https://vistrel.org";
    return address;
}

void RegisterPpmGraphic() {
    static const bool once = [] {
        RegisterGraphicFormat<TPpmGraphic>("PPM", "Portable Pixelmap");
        RegisterGraphicFormat<TPpmGraphic>("PGM", "Portable Greymap");
        RegisterGraphicFormat<TPpmGraphic>("PBM", "Portable Bitmap");
        return true;
    }();
    (void)once;
}

std::unique_ptr<TDibGraphic> TPpmGraphic::NewInstance() const { return std::make_unique<TPpmGraphic>(); }

bool TPpmGraphic::IsValidFormat(TStream& stream) {
    uint8_t b[2] = {};
    const int64_t n = stream.Read(b, sizeof b);
    stream.Seek(-n, TSeekOrigin::soCurrent);
    return n == 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
}

void TPpmGraphic::LoadImageFromStream(TStream& stream, int) {
    int last = Progress(0, 0, 255, 100);
    TPpmReader reader(stream);
    if (reader.NextByte() != 'P') throw NotValidPpm();
    const int form = reader.NextByte() - '0';
    if (form < 1 || form > 6) throw NotValidPpm();
    const bool raw = form >= 4;
    const bool bitmap = form == 1 || form == 4;
    const int channels = form == 3 || form == 6 ? 3 : 1;
    const TImageFormat format =
        bitmap ? TImageFormat::ifBlackWhite : (channels == 1 ? TImageFormat::ifGray256 : TImageFormat::ifTrueColor);

    const uint64_t width = reader.NextNumber();
    const uint64_t height = reader.NextNumber(raw && bitmap);
    uint64_t maxValue = 1;
    if (!bitmap) {
        maxValue = reader.NextNumber(raw);
        if (maxValue == 0 || maxValue > MaxSampleValue) throw NotValidPpm();
    }
    if (width == 0 || height == 0) throw NotValidPpm();
    CheckImageSize(static_cast<int64_t>(width), static_cast<int64_t>(height), format);

    // Before the picture is made: the raster must fit in what is left (text samples
    // take at least one byte each).
    const int64_t w = static_cast<int64_t>(width), h = static_cast<int64_t>(height);
    const int sampleBytes = raw && maxValue > 255 ? 2 : 1;
    const int64_t rasterBytes = raw && bitmap ? (w + 7) / 8 * h : w * h * channels * sampleBytes;
    if (reader.Remaining() < rasterBytes) throw NotValidPpm();
    CheckPixelCount(w, h);

    // Every sample value to its 0..255 level, rounded as netpbm rounds.
    const auto maxval = static_cast<uint32_t>(maxValue);
    std::vector<uint8_t> level(maxval + 1);
    for (uint32_t v = 0; v <= maxval; ++v) level[v] = static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
    auto scaled = [&](uint64_t v) { return level[std::min<uint64_t>(v, maxval)]; };

    NewImage(static_cast<int>(width), static_cast<int>(height), format, nullptr, 0, 0);
    try {
        const int cols = static_cast<int>(width);
        const int rows = static_cast<int>(height);
        std::vector<uint8_t> line(static_cast<size_t>(raw && bitmap ? (w + 7) / 8 : w * channels * sampleBytes));
        for (int y = 0; y < rows; ++y) {
            uint8_t* out = ScanLine(y);
            if (bitmap) {
                if (raw) {
                    // Bits already most significant first; 1 is black, index 0.
                    reader.ReadRaw(line.data(), line.size());
                    for (size_t i = 0; i < line.size(); ++i) out[i] = static_cast<uint8_t>(~line[i]);
                } else {
                    for (int x = 0; x < cols; ++x) PixelSetter()(out, x, std::min<uint32_t>(reader.NextDigit(), 1) ^ 1u);
                }
            } else if (raw) {
                reader.ReadRaw(line.data(), line.size());
                const size_t samples = static_cast<size_t>(w) * channels;
                if (sampleBytes == 2) {
                    for (size_t i = 0; i < samples; ++i) line[i] = scaled((uint32_t(line[2 * i]) << 8) | line[2 * i + 1]);
                } else if (maxval != 255) {
                    for (size_t i = 0; i < samples; ++i) line[i] = scaled(line[i]);
                }
                if (channels == 1) {
                    std::memcpy(out, line.data(), samples);
                } else {
                    for (int x = 0; x < cols; ++x) {
                        out[3 * x] = line[3 * size_t(x) + 2];
                        out[3 * x + 1] = line[3 * size_t(x) + 1];
                        out[3 * x + 2] = line[3 * size_t(x)];
                    }
                }
            } else if (channels == 1) {
                for (int x = 0; x < cols; ++x) out[x] = scaled(reader.NextNumber());
            } else {
                for (int x = 0; x < cols; ++x) {
                    out[3 * x + 2] = scaled(reader.NextNumber());
                    out[3 * x + 1] = scaled(reader.NextNumber());
                    out[3 * x] = scaled(reader.NextNumber());
                }
            }
            last = Progress(y, 0, last, rows - 1);
        }
    } catch (...) {
        FreeImage();
        throw;
    }
    Raw = raw;
    Progress(100, 0, last, 100);
}

void TPpmGraphic::SaveToStream(TStream& stream) {
    int last = Progress(0, 0, 255, 100);
    const TImageFormat format = ImageFormat();
    const bool bitmap = format == TImageFormat::ifBlackWhite;
    const bool gray = format == TImageFormat::ifGray16 || format == TImageFormat::ifGray256;
    const int form = (bitmap ? 1 : gray ? 2 : 3) + (Raw ? 3 : 0);

    TPpmWriter writer(stream);
    writer.Line("P" + std::to_string(form));
    writer.Line("# Created By " + PpmCreatorAddress());
    writer.Line(std::to_string(GetWidth()) + " " + std::to_string(GetHeight()));
    if (!bitmap) writer.Line("255");

    // Palette and 16-bit pictures are written by the colours they show.
    TBitmap colours;
    if (!bitmap && !gray && format != TImageFormat::ifTrueColor) AssignTo(colours);
    // ifGray16 indices become their palette's gray levels, so the file looks like the picture.
    uint8_t grayLevel[256] = {};
    for (size_t i = 0; i < 256; ++i)
        grayLevel[i] = format == TImageFormat::ifGray16 && i < LogPalette().Entries.size()
                           ? LogPalette().Entries[i].Red
                           : static_cast<uint8_t>(i);

    // A bitmap's 1 (black) is the darker of its two colours.
    const uint8_t flip = bitmap && DarkerEntry(LogPalette()) == 1 ? 0x00 : 0xFF;

    const int cols = GetWidth();
    const int rows = GetHeight();
    std::vector<uint8_t> line(static_cast<size_t>(bitmap ? (cols + 7) / 8 : cols * (gray ? 1 : 3)));
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = ScanLine(y);
        if (bitmap) {
            for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(in[i] ^ flip);
            // Padding bits of the last byte are written as 0.
            if (cols % 8 != 0) line.back() &= static_cast<uint8_t>(0xFF00u >> (cols % 8));
        } else if (gray) {
            for (int x = 0; x < cols; ++x) line[size_t(x)] = grayLevel[PixelGetter()(in, x)];
        } else {
            const uint8_t* bgr = format == TImageFormat::ifTrueColor ? in : colours.ScanLine(y);
            for (int x = 0; x < cols; ++x) {
                line[3 * size_t(x)] = bgr[3 * x + 2];
                line[3 * size_t(x) + 1] = bgr[3 * x + 1];
                line[3 * size_t(x) + 2] = bgr[3 * x];
            }
        }
        if (Raw) {
            writer.Put(line.data(), line.size());
        } else if (bitmap) {
            for (int x = 0; x < cols; ++x) writer.Number((line[size_t(x) >> 3] >> (7 - (x & 7))) & 1u);
        } else {
            for (uint8_t sample : line) writer.Number(sample);
        }
        last = Progress(y, 0, last, rows - 1);
    }
    if (!Raw) writer.EndLine();
    writer.Flush();
    Progress(100, 0, last, 100);
}

} // namespace vistrel
