#pragma once
// The picture base class: one device-independent bitmap (rows bottom-up, each padded
// to 4 bytes) with its header, palette and per-format row accessors; pages and
// animation of multi-image pictures; the format registry and the imaging helpers.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/pictures/Graphic.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

class TBitmap;
class TPlmBitmap32;

// The library's picture exception.
VISTREL_EXCEPTION(ENorvessaError, Exception);
// A picture too large (or empty) to be made.
VISTREL_EXCEPTION(EOutOfResources, EOutOfMemory);

// Message-table slots of the picture texts.
inline constexpr int MsgInvalidImageFormat = 58;
inline constexpr int MsgMethodNotImplemented = 59;
inline constexpr int MsgNoPalette = 60;
inline constexpr int MsgChangeDimensions = 61;
inline constexpr int MsgCannotAssign = 63;
inline constexpr int MsgInvalidSampleCount = 67;
inline constexpr int MsgJpegFormat = 68;
inline constexpr int MsgFrameMissing = 72;
inline constexpr int MsgOutOfResources = 77;
inline constexpr int MsgNoMultipleImages = 80;

enum class TImageFormat : uint8_t {
    ifBlackWhite,  // 1 bit, palette
    ifGray16,      // 4 bits, palette
    ifGray256,     // 8 bits, palette
    ifColor16,     // 4 bits, palette
    ifColor256,    // 8 bits, palette
    ifTrueColor,   // 24 bits, blue-green-red
    if16Bit,       // 16-bit words
};

// Bits per pixel; "Internal error: Invalid image format" for anything else.
int ImageFormatBitCount(TImageFormat format);
// "Black and white", ..., "True color"; empty for if16Bit.
std::string ImageFormatName(TImageFormat format);
// 1, 4, 8, 24 -> ifBlackWhite, ifColor16, ifColor256, ifTrueColor; else "Unsupported bit count".
TImageFormat BitCountToImageFormat(int bits);
bool HasPalette(TImageFormat format);

struct TPaletteEntry {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    uint8_t Flags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

struct TLogPalette {
    uint16_t Version = 0x300;
    std::vector<TPaletteEntry> Entries;  // at most 256
};

// The default palette of a palette format; nullptr for ifTrueColor and if16Bit.
const TLogPalette* DefaultPalette(TImageFormat format);

// Of a two-colour palette: whether it is the default black, white (in that order), and
// which entry is the darker (by 0.299 R + 0.587 G + 0.114 B; 0 when equally bright).
bool IsBlackWhitePalette(const TLogPalette& palette);
int DarkerEntry(const TLogPalette& palette);

struct TBitmapInfoHeader {
    uint32_t Size = 40;
    int32_t Width = 0;
    int32_t Height = 0;  // positive: rows stored bottom-up
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    uint32_t Compression = 0;
    uint32_t SizeImage = 0;
    int32_t XPelsPerMeter = 0;
    int32_t YPelsPerMeter = 0;
    uint32_t ClrUsed = 0;
    uint32_t ClrImportant = 0;
};

struct TRgbQuad {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    uint8_t Reserved = 0;
};

struct TBitmapInfo {
    TBitmapInfoHeader Header;
    std::array<TRgbQuad, 256> Colors{};
};

// Nearest palette entry by squared RGB distance, behind a cache of 1020 slots.
// Refers to the palette; Reset after the palette's entries change.
class TRgbToPaletteConverter {
public:
    static constexpr int CacheSize = 1020;

    explicit TRgbToPaletteConverter(const TLogPalette& palette);
    // rgb = red * 65536 + green * 256 + blue; 0 for an empty palette.
    int NearestIndex(uint32_t rgb);
    void Reset();
    int64_t Hits() const { return hits_; }
    int64_t Misses() const { return misses_; }

private:
    struct Slot {
        uint32_t Rgb = 0;
        int Index = -1;
    };
    const TLogPalette* palette_;
    std::array<Slot, CacheSize> cache_{};
    int64_t hits_ = 0;
    int64_t misses_ = 0;
};

// The timer behind picture animation, supplied by the program (the library has no
// event loop). OnTimer is called on every tick while enabled, with the timer as sender.
class TAnimationTimer : public TObject {
public:
    virtual void SetInterval(int milliseconds) = 0;
    virtual int GetInterval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool GetEnabled() const = 0;
    TNotifyEvent OnTimer;
};

// A timer that ticks only when told to: the default service.
class TManualAnimationTimer : public TAnimationTimer {
public:
    void SetInterval(int milliseconds) override { interval_ = milliseconds; }
    int GetInterval() const override { return interval_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool GetEnabled() const override { return enabled_; }
    // Calls OnTimer when enabled.
    void Tick();

private:
    int interval_ = 0;
    bool enabled_ = false;
};

using TAnimationTimerFactory = std::function<std::unique_ptr<TAnimationTimer>()>;
// Process-wide; pictures made afterwards take their timer from it. An empty factory
// restores the manual timer.
void SetAnimationTimerFactory(TAnimationTimerFactory factory);

using TProgressEvent = std::function<void(TObject* sender, int percent)>;

// Bytes cleared to 0 whose pages the system maps only when they are first written (the
// zeros of calloc): a picture takes memory as its rows arrive, not when it is sized, so
// a file that declares more than it holds costs only what it held.
class TZeroedBytes {
public:
    TZeroedBytes() = default;
    // Raises std::bad_alloc when the bytes cannot be had.
    explicit TZeroedBytes(size_t size);
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }

private:
    struct TFree {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, TFree> data_;
    size_t size_ = 0;
};

// Largest pixel memory a picture may have.
inline constexpr int64_t MaxImageBytes = int64_t(1) << 30;
// Largest picture a file may declare: libtiff's RGBA raster of it (4 bytes a pixel)
// stays within MaxImageBytes.
inline constexpr int64_t MaxImagePixels = MaxImageBytes / 4;
// The most decoded bytes one coded byte can give, by coding: a reader refuses a picture
// its file cannot hold at this ratio before it sizes anything by the declared size.
inline constexpr int64_t PackBitsBestRatio = 64;  // a run of two bytes gives 128
inline constexpr int64_t DeflateBestRatio = 1032;
inline constexpr int64_t JpegBestRatio = 1024;     // a block of 64 samples of up to 16 bits in one bit
inline constexpr int64_t CcittRowsPerByte = 8;     // a fax row takes one bit at least
// Entropy bits a JPEG block takes at least: a DC and an end-of-block code in a sequential
// Huffman scan, the DC code of the scan a progressive file starts with.
inline constexpr int64_t JpegSequentialBitsPerBlock = 2;
inline constexpr int64_t JpegProgressiveBitsPerBlock = 1;
// Logical pixels per inch of the screen, taken for a DPI of 0.
inline constexpr int ScreenPixelsPerInch = 96;

class TDibGraphic : public TGraphic {
public:
    using TPixelGetter = uint32_t (*)(const uint8_t* row, int x);
    using TPixelSetter = void (*)(uint8_t* row, int x, uint32_t value);

    TDibGraphic();
    ~TDibGraphic() override;

    std::string ClassName() const override { return "TDibGraphic"; }

    // Format operations; the base reads nothing and holds one image.
    virtual bool IsValidFormat(TStream& stream);
    virtual int GetImageCount(TStream& stream);
    virtual void LoadImageFromStream(TStream& stream, int imageNumber);
    virtual void AppendToStream(TStream& stream);
    // Makes an image of the given size and format, cleared to 0. palette nullptr (or
    // empty): the format's default; dpi 0: the screen's. Sizes of 0 or below and images
    // above MaxImageBytes raise EOutOfResources "Out of resources".
    virtual void NewImage(int width, int height, TImageFormat format, const TLogPalette* palette,
                          int xDpi, int yDpi);

    // Bytes per row of a DIB: ((width * bits + 31) div 32) * 4.
    static int64_t RowSizeOf(int64_t width, int bits);
    // Raises what NewImage raises for this size and format, before anything is made.
    static void CheckImageSize(int64_t width, int64_t height, TImageFormat format);
    // A reader checks the size a file declares before it allocates for it: first
    // CheckImageSize, then whether the file can hold the picture, then its pixel count.
    // E when a file of fileBytes is shorter than the codedBytes that what (a text such as
    // "a JPEG picture of 10 x 10 pixels") takes at least.
    template <typename E = ENorvessaError>
    static void CheckFileHolds(int64_t fileBytes, int64_t codedBytes, const std::string& what) {
        if (codedBytes > fileBytes) throw E(FileCannotHoldText(fileBytes, what));
    }
    // E for more than MaxImagePixels pixels.
    template <typename E = ENorvessaError>
    static void CheckPixelCount(int64_t width, int64_t height) {
        if (width * height > MaxImagePixels) throw E(TooManyPixelsText(width, height));
    }
    // The fewest coded bytes that give decoded bytes at bestRatio.
    static constexpr int64_t CodedBytesAtLeast(int64_t decoded, int64_t bestRatio) {
        return decoded / bestRatio + (decoded % bestRatio != 0 ? 1 : 0);
    }
    static std::string SizeText(int64_t width, int64_t height);  // "10 x 10 pixels"
    static std::string TooManyPixelsText(int64_t width, int64_t height);
    static std::string FileCannotHoldText(int64_t fileBytes, const std::string& what);

    void Assign(const TGraphic* source) override;
    // Assign from a picture that is no longer needed: its pixels move here instead of
    // being copied, and it is left empty.
    void TakeImage(TDibGraphic& source);
    void AssignTo(TGraphic& dest) const override;
    // From and to the platform bitmaps: a true-colour picture of the bitmap's pixels
    // (alpha dropped, DPI the screen's), or a bitmap of the picture's size and colours
    // (alpha 255).
    void Assign(const TBitmap& source);
    void Assign(const TPlmBitmap32& source);
    void AssignTo(TBitmap& dest) const;
    void AssignTo(TPlmBitmap32& dest) const;
    // Stretches the picture into rect (nearest pixel), then OnAfterDraw.
    void Draw(TCanvas& canvas, const TRect& rect) const override;

    bool GetEmpty() const override { return bits_.empty(); }
    int GetWidth() const override { return bitmapInfo_.Header.Width; }
    int GetHeight() const override { return bitmapInfo_.Header.Height; }
    // Both raise "Dimensions must be change with the NewImage method".
    void SetWidth(int value) override;
    void SetHeight(int value) override;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    void FreeImage();

    TImageFormat ImageFormat() const { return imageFormat_; }
    const TBitmapInfo& BitmapInfo() const { return bitmapInfo_; }
    const TLogPalette& LogPalette() const { return logPalette_; }
    int RowSize() const { return rowSize_; }
    uint8_t* Bits() { return bits_.data(); }
    const uint8_t* Bits() const { return bits_.data(); }
    // Row y, 0 at the top (stored last); ERangeError outside the image.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;
    TPixelGetter PixelGetter() const { return getter_; }
    TPixelSetter PixelSetter() const { return setter_; }
    // The nearest-entry finder of palette formats, nullptr otherwise.
    TRgbToPaletteConverter* Converter() { return converter_.get(); }

    // Replaces the palette entries (same count) of a palette picture.
    void SetPaletteEntries(const std::vector<TPaletteEntry>& entries);

    // red * 65536 + green * 256 + blue, through the palette for palette formats.
    uint32_t GetPixelRgb(int x, int y) const;
    void SetPixelRgb(int x, int y, uint32_t rgb);
    // Raise "The image does not have a palette" for ifTrueColor.
    uint32_t GetPixelIndex(int x, int y) const;
    void SetPixelIndex(int x, int y, uint32_t index);

    int GetXDpi() const;
    int GetYDpi() const;
    void SetXDpi(int dpi);
    void SetYDpi(int dpi);

    // Pages of multi-image streams and their animation.
    int PageIndex = 1;   // image read by LoadFromStream
    int Interval = 200;  // milliseconds between animation steps
    bool GetLoadAllImages() const { return loadAllImages_; }
    void SetLoadAllImages(bool value) { loadAllImages_ = value; }
    bool GetAnimate() const { return animate_; }
    void SetAnimate(bool value);
    int GetLoadedImageCount() const { return static_cast<int>(pages_.size()); }
    const TDibGraphic& Page(int index) const { return *pages_.at(static_cast<size_t>(index)); }
    int CurrentPage() const { return currentPage_; }
    // Shows page n (1-based); "Frame %d não existe" outside 1..page count.
    void SetCurrentImage(int n);
    TAnimationTimer& Timer() { return *timer_; }

    TNotifyEvent OnAfterDraw;
    TProgressEvent OnProgress;

protected:
    // A new empty picture of the same class, for the pages.
    virtual std::unique_ptr<TDibGraphic> NewInstance() const;
    // Reports progress through OnProgress; see DoProgress.
    int Progress(int64_t position, int64_t min, int lastPercent, int64_t max);

private:
    void CopyFrom(const TDibGraphic& source);
    void CheckPixel(int x, int y) const;
    // The colour the platform shows for pixel x of row (0xRRGGBB).
    uint32_t DisplayRgb(const uint8_t* row, int x) const;
    void TimerTick();

    TImageFormat imageFormat_ = TImageFormat::ifTrueColor;
    TBitmapInfo bitmapInfo_;
    TLogPalette logPalette_;
    int rowSize_ = 0;
    TZeroedBytes bits_;
    // During TakeImage: the picture whose pixels CopyFrom moves, and NewImage adopts them.
    TDibGraphic* taken_ = nullptr;
    TZeroedBytes adopted_;
    TPixelGetter getter_ = nullptr;
    TPixelSetter setter_ = nullptr;
    std::unique_ptr<TRgbToPaletteConverter> converter_;
    bool loadAllImages_ = false;
    bool animate_ = false;
    int currentPage_ = -1;
    std::vector<std::unique_ptr<TDibGraphic>> pages_;
    std::unique_ptr<TAnimationTimer> timer_;
};

// The format registry: upper-case extensions with the class that reads them.
struct TGraphicFormat {
    std::string Extension;  // upper case, without the dot
    std::string Description;
    std::string ClassName;
    std::function<std::unique_ptr<TDibGraphic>()> Create;
};

void RegisterGraphicFormat(std::string_view extension, std::string_view description,
                           std::string className, std::function<std::unique_ptr<TDibGraphic>()> create);
template <typename T>
void RegisterGraphicFormat(std::string_view extension, std::string_view description) {
    RegisterGraphicFormat(extension, description, T().ClassName(), [] { return std::make_unique<T>(); });
}
// In registration order.
const std::vector<TGraphicFormat>& GraphicFormatList();
// By extension in any case, with or without its dot; nullptr when not registered.
const TGraphicFormat* FindGraphicFormat(std::string_view extension);

// percent = (position - min) * 100 div (max - min), clamped to 0..100 (0 when
// max <= min); the handler hears it only when it differs from lastPercent.
int DoProgress(TObject* sender, int64_t position, int64_t min, int lastPercent, int64_t max,
               const TProgressEvent& handler);
// The date or the time as text in the given short date or long time format.
std::string FormatDateWith(std::string_view format, TDateTime date);
std::string FormatTimeWith(std::string_view format, TDateTime time);
template <typename T>
T ClampValue(T value, T low, T high) {
    return value < low ? low : (value > high ? high : value);
}

// Runs read on the stream when it stands at its start, else on a memory copy of the
// rest of it: for formats whose offsets count from the file's first byte.
template <typename Read>
auto ReadFromStart(TStream& stream, Read&& read) {
    if (stream.GetPosition() == 0) return read(stream);
    TMemoryStream copy;
    const int64_t rest = stream.Remaining();
    if (rest > 0) copy.CopyFrom(stream, rest);
    copy.SetPosition(0);
    return read(copy);
}

// In-place picture operations.
class TImageTransform : public TObject {
public:
    virtual std::string ClassName() const { return "TImageTransform"; }
    // Through ApplyOnDest into a temporary picture, assigned back.
    virtual void Apply(TDibGraphic& graphic);
    // The base raises "Method "ApplyOnDest" not implemented for <class> class".
    virtual void ApplyOnDest(const TDibGraphic& source, TDibGraphic& dest);
    TProgressEvent OnProgress;
};

// Inverts gray and black-and-white pixels, true-colour channels, and the palette
// of palette-colour pictures (their indices kept). 16-bit pictures are left alone.
class TNegativeTransform : public TImageTransform {
public:
    std::string ClassName() const override { return "TNegativeTransform"; }
    void Apply(TDibGraphic& graphic) override;
    void ApplyOnDest(const TDibGraphic& source, TDibGraphic& dest) override;
};

} // namespace vistrel
