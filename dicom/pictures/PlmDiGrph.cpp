/*
 * Holds a picture as an uncompressed bottom-up DIB with 1 to 24 bits per pixel and converts it to
 * and from the platform's bitmaps. NewImage sets up pixels, header, both palette tables and the
 * pixel accessors together, and FreeImage takes them down; the other methods rely on these
 * agreeing. Format classes override the stream methods, while LoadFromStream decides between one
 * image and a list of pages that a timer can step through. The format registry, the progress
 * helper and the image transforms build on the same class.
 */
#include "dicom/pictures/PlmDiGrph.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "dicom/dictionary/PlmMsg.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr double PelsPerMeterPerDpi = 39.370078740157480;

ENorvessaError PictureError(int message) { return ENorvessaError(std::string(KitMessages[message])); }

// The 16 standard VGA colours.
constexpr uint8_t Vga16[16][3] = {
    {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},   {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};

// count must be at least 2. The steps are 255 for 2 entries, 17 for 16 and 1 for 256, so the last
// entry is exactly white.
TLogPalette GrayPalette(int count) {
    TLogPalette p;
    const int step = 255 / (count - 1);
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<uint8_t>(i * step);
        p.Entries.push_back({v, v, v, 0});
    }
    return p;
}

TLogPalette Color16Palette() {
    TLogPalette p;
    for (const auto& c : Vga16) p.Entries.push_back({c[0], c[1], c[2], 0});
    return p;
}

// The 16 VGA colours, 16 grays, 9 rings of 24 hues (brightness 255, 191, 127, each at
// saturation 3/3, 2/3, 1/3) and 8 black entries.
TLogPalette Color256Palette() {
    // The index ranges are 0..15 VGA, 16..31 gray, 32..247 hues (9 * 24 = 216) and 248..255 black.
    TLogPalette p = Color16Palette();
    for (int i = 0; i < 16; ++i) {
        const auto v = static_cast<uint8_t>(i * 17);
        p.Entries.push_back({v, v, v, 0});
    }
    constexpr int Brightness[3] = {255, 191, 127};
    for (int ring = 0; ring < 9; ++ring) {
        // Ring 4, for example, has brightness 191 (4 / 3 = 1) and saturation 2/3 (3 - 4 % 3 = 2).
        const int v = Brightness[ring / 3];
        const int s = 3 - ring % 3;  // saturation in thirds
        for (int hue = 0; hue < 24; ++hue) {
            const int sector = hue / 4;
            const int f = hue % 4;  // position within the sector in quarters
            // The usual HSV formulas in whole numbers; 12 is thirds of saturation times quarters
            // of a sector. With v = 255, s = 3 and f = 1, low is 0, falling is 255 * 9 / 12 = 191
            // and rising is 255 * 3 / 12 = 63.
            const auto low = static_cast<uint8_t>(v * (3 - s) / 3);
            const auto falling = static_cast<uint8_t>(v * (12 - s * f) / 12);
            const auto rising = static_cast<uint8_t>(v * (12 - s * (4 - f)) / 12);
            const auto high = static_cast<uint8_t>(v);
            uint8_t r = 0, g = 0, b = 0;
            // In each sector of 60 degrees one channel stays high, one stays low and the third
            // moves between them.
            switch (sector) {
            case 0: r = high; g = rising; b = low; break;
            case 1: r = falling; g = high; b = low; break;
            case 2: r = low; g = high; b = rising; break;
            case 3: r = low; g = falling; b = high; break;
            case 4: r = rising; g = low; b = high; break;
            default: r = high; g = low; b = falling; break;
            }
            p.Entries.push_back({r, g, b, 0});
        }
    }
    for (int i = 0; i < 8; ++i) p.Entries.push_back({0, 0, 0, 0});
    return p;
}

// The leftmost pixel is the highest bit of its byte: x = 10 is bit 5 of byte 1.
uint32_t Get1(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }
void Set1(uint8_t* row, int x, uint32_t value) {
    const auto mask = static_cast<uint8_t>(0x80u >> (x & 7));
    // Any value above 0 sets the bit, and the other seven pixels of the byte are kept.
    if (value > 0)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= static_cast<uint8_t>(~mask);
}
// Even pixels lie in the high half of the byte, odd ones in the low half: x = 5 is the low half of
// byte 2.
uint32_t Get4(const uint8_t* row, int x) {
    const uint8_t b = row[x >> 1];
    return (x & 1) ? (b & 0x0Fu) : (b >> 4);
}
void Set4(uint8_t* row, int x, uint32_t value) {
    uint8_t& b = row[x >> 1];
    const auto v = static_cast<uint8_t>(value & 0x0Fu);
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0u) | v) : static_cast<uint8_t>((b & 0x0Fu) | (v << 4));
}
uint32_t Get8(const uint8_t* row, int x) { return row[x]; }
void Set8(uint8_t* row, int x, uint32_t value) { row[x] = static_cast<uint8_t>(value); }
uint32_t Get16(const uint8_t* row, int x) {
    uint16_t w;
    // memcpy works at any address; the index is widened first so that doubling it cannot overflow
    // an int.
    std::memcpy(&w, row + 2 * static_cast<size_t>(x), 2);
    return w;
}
void Set16(uint8_t* row, int x, uint32_t value) {
    const auto w = static_cast<uint16_t>(value);
    std::memcpy(row + 2 * static_cast<size_t>(x), &w, 2);
}
// In memory the order is blue, green, red, so the bytes 10 20 30 (hex) give 0x302010, the same
// 0xRRGGBB layout that EntryRgb makes.
uint32_t Get24(const uint8_t* row, int x) {
    const uint8_t* p = row + 3 * static_cast<size_t>(x);
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
void Set24(uint8_t* row, int x, uint32_t value) {
    uint8_t* p = row + 3 * static_cast<size_t>(x);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
}

uint32_t EntryRgb(const TPaletteEntry& e) { return (uint32_t(e.Red) << 16) | (uint32_t(e.Green) << 8) | e.Blue; }

// 16-bit pixels are drawn as 5-5-5 RGB, as the platform draws such DIBs.
uint32_t Rgb555(uint32_t w) {
    // Five bits become eight by repeating the top bits below: 31 gives 255, 16 gives 132 and 0
    // stays 0, so white remains full white.
    const uint32_t r = (w >> 10) & 31, g = (w >> 5) & 31, b = w & 31;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

int32_t DpiToPels(int dpi) { return ClampToInt(Round(dpi * PelsPerMeterPerDpi)); }
int PelsToDpi(int32_t pels) { return ClampToInt(Round(pels / PelsPerMeterPerDpi)); }

// A local static is built at first use, so a factory can be set during program start-up, whatever
// order the translation units are initialised in.
TAnimationTimerFactory& TimerFactory() {
    static TAnimationTimerFactory factory;
    return factory;
}

std::vector<TGraphicFormat>& FormatList() {
    static std::vector<TGraphicFormat> list;
    return list;
}

// Registration and lookup both go through this, so ".jpg", "jpg" and "JPG" share one key. Only one
// leading dot is removed.
std::string FormatKey(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    return UpperCase(extension);
}

} // namespace

// ---- image formats and palettes

int ImageFormatBitCount(TImageFormat format) {
    switch (format) {
    case TImageFormat::ifBlackWhite: return 1;
    case TImageFormat::ifGray16: return 4;
    case TImageFormat::ifGray256: return 8;
    case TImageFormat::ifColor16: return 4;
    case TImageFormat::ifColor256: return 8;
    case TImageFormat::ifTrueColor: return 24;
    case TImageFormat::if16Bit: return 16;
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    throw PictureError(MsgInvalidImageFormat);
}

std::string ImageFormatName(TImageFormat format) {
    switch (format) {
    case TImageFormat::ifBlackWhite: return "Black and white";
    case TImageFormat::ifGray16: return "16 shades of gray";
    case TImageFormat::ifGray256: return "256 shades of gray";
    case TImageFormat::ifColor16: return "16 color";
    case TImageFormat::ifColor256: return "256 color";
    case TImageFormat::ifTrueColor: return "True color";
    case TImageFormat::if16Bit: return "";
    }
    throw PictureError(MsgInvalidImageFormat);
}

// Not a full inverse of ImageFormatBitCount: 4 and 8 bits give the colour formats, never the gray
// ones, and 16 is refused.
TImageFormat BitCountToImageFormat(int bits) {
    switch (bits) {
    case 1: return TImageFormat::ifBlackWhite;
    case 4: return TImageFormat::ifColor16;
    case 8: return TImageFormat::ifColor256;
    case 24: return TImageFormat::ifTrueColor;
    default: throw ENorvessaError("Unsupported bit count");
    }
}

bool HasPalette(TImageFormat format) {
    return format != TImageFormat::ifTrueColor && format != TImageFormat::if16Bit;
}

const TLogPalette* DefaultPalette(TImageFormat format) {
    // Indexed by the enumeration's value, so the order here must match that of the five palette
    // formats. The palettes live as long as the program, so callers may keep the pointer; formats
    // without a palette give nullptr.
    static const TLogPalette palettes[5] = {GrayPalette(2), GrayPalette(16), GrayPalette(256),
                                            Color16Palette(), Color256Palette()};
    ImageFormatBitCount(format);  // rejects invalid values
    const auto i = static_cast<size_t>(format);
    return i < 5 ? &palettes[i] : nullptr;
}

bool IsBlackWhitePalette(const TLogPalette& palette) {
    // Order counts: white at 0 and black at 1 is not this palette.
    return palette.Entries == DefaultPalette(TImageFormat::ifBlackWhite)->Entries;
}

// Compares weighted brightness in thousandths. White at 0 and black at 1 give 255000 and 0, so the
// result is 1; equal entries give 0, and a missing entry counts as black.
int DarkerEntry(const TLogPalette& palette) {
    auto brightness = [&](size_t i) {
        if (i >= palette.Entries.size()) return 0;
        const TPaletteEntry& e = palette.Entries[i];
        return 299 * e.Red + 587 * e.Green + 114 * e.Blue;
    };
    return brightness(1) < brightness(0) ? 1 : 0;
}

// Only a pointer is kept: the palette must outlive the converter, and a change to its colours
// calls for Reset.
TRgbToPaletteConverter::TRgbToPaletteConverter(const TLogPalette& palette) : palette_(&palette) {}

void TRgbToPaletteConverter::Reset() {
    cache_.fill(Slot{});
    hits_ = misses_ = 0;
}

// Looks in a cache with one slot per remainder before it searches the palette. Colours with the
// same remainder push each other out, which costs time but never gives a wrong result.
int TRgbToPaletteConverter::NearestIndex(uint32_t rgb) {
    rgb &= 0xFFFFFFu;
    Slot& slot = cache_[rgb % CacheSize];
    if (slot.Index >= 0 && slot.Rgb == rgb) {
        ++hits_;
        return slot.Index;
    }
    ++misses_;
    const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    int best = 0;
    int bestDistance = -1;
    const auto& entries = palette_->Entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int dr = r - entries[i].Red, dg = g - entries[i].Green, db = b - entries[i].Blue;
        const int distance = dr * dr + dg * dg + db * db;
        // The first of several equally near entries wins, and an exact match ends the search. The
        // largest squared distance, 3 * 255 * 255 = 195075, fits an int easily; an empty palette
        // gives 0.
        if (bestDistance < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    slot = {rgb, best};
    return best;
}

// ---- animation timer service

void TManualAnimationTimer::Tick() {
    if (enabled_) Fire(OnTimer, this);
}

// Takes effect for graphics constructed afterwards; existing ones keep the timer they have.
void SetAnimationTimerFactory(TAnimationTimerFactory factory) { TimerFactory() = std::move(factory); }

// ---- TDibGraphic

TDibGraphic::TDibGraphic() {
    // The factory may be unset or may return nothing; the manual timer then steps in, so the other
    // methods use timer_ without a test.
    if (TimerFactory()) timer_ = TimerFactory()();
    if (!timer_) timer_ = std::make_unique<TManualAnimationTimer>();
    timer_->SetEnabled(false);
    timer_->SetInterval(Interval);
    // The handler holds a bare this, which is why the destructor has to detach it.
    timer_->OnTimer = [this](TObject*) { TimerTick(); };
}

TDibGraphic::~TDibGraphic() {
    // The timer is stopped and detached first, so that no tick can reach pages or pixels already
    // released.
    timer_->SetEnabled(false);
    timer_->OnTimer = nullptr;
    pages_.clear();
    FreeImage();
}

bool TDibGraphic::IsValidFormat(TStream&) { return false; }

int TDibGraphic::GetImageCount(TStream&) { return 1; }

void TDibGraphic::LoadImageFromStream(TStream&, int) {}

// Formats that hold several images override this; for the others the error names the actual class.
void TDibGraphic::AppendToStream(TStream&) {
    throw ENorvessaError(Format(KitMessages[MsgNoMultipleImages], {ClassName()}));
}

TZeroedBytes::TZeroedBytes(size_t size) {
    if (size == 0) return;
    // calloc returns cleared memory, so a new image starts with all pixels and row padding at 0.
    // Size 0 stays a null pointer instead of an allocation.
    data_.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!data_) throw std::bad_alloc();
    size_ = size;
}

// The memory comes from calloc, so it must go back through free, not delete.
void TZeroedBytes::TFree::operator()(uint8_t* p) const { std::free(p); }

// Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, and 271 / 32 = 8 words
// or 32 bytes. The 64-bit arithmetic keeps wide rows from overflowing.
int64_t TDibGraphic::RowSizeOf(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

void TDibGraphic::CheckImageSize(int64_t width, int64_t height, TImageFormat format) {
    const int bits = ImageFormatBitCount(format);
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
        RowSizeOf(width, bits) * height > MaxImageBytes)
        throw EOutOfResources(std::string(KitMessages[MsgOutOfResources]));
}

std::string TDibGraphic::SizeText(int64_t width, int64_t height) {
    return IntToStr(width) + " x " + IntToStr(height) + " pixels";
}

std::string TDibGraphic::TooManyPixelsText(int64_t width, int64_t height) {
    return "A picture of " + SizeText(width, height) + " is more than the " + IntToStr(MaxImagePixels) +
           " pixels a picture may have";
}

std::string TDibGraphic::FileCannotHoldText(int64_t fileBytes, const std::string& what) {
    return "The file's " + IntToStr(fileBytes) + " bytes cannot hold " + what;
}

// Replaces the image without calling Changed, which is left to the caller. The old image goes
// first, so a refused size leaves the graphic empty. For the same reason palette must not be this
// graphic's own logPalette_: FreeImage clears it before it is read. A density of 0 stands for the
// screen's.
void TDibGraphic::NewImage(int width, int height, TImageFormat format, const TLogPalette* palette,
                           int xDpi, int yDpi) {
    FreeImage();
    CheckImageSize(width, height, format);
    const int bits = ImageFormatBitCount(format);
    // A format with a palette always ends up with one: a null or empty palette is replaced by the
    // default.
    if ((!palette || palette->Entries.empty()) && HasPalette(format)) palette = DefaultPalette(format);
    const size_t colours = palette ? std::min<size_t>(palette->Entries.size(), 256) : 0;
    try {
        const int64_t rowSize = RowSizeOf(width, bits);
        try {
            const size_t size = static_cast<size_t>(rowSize * height);
            // During TakeImage the source's pixels wait in adopted_. A buffer of exactly the right
            // size becomes the new image without a copy; any other is dropped, and cleared memory
            // is allocated.
            if (adopted_.size() == size) bits_ = std::exchange(adopted_, TZeroedBytes());
            else bits_ = TZeroedBytes(size);
            adopted_ = TZeroedBytes();
        } catch (const std::bad_alloc&) {
            throw EOutOfResources(std::string(KitMessages[MsgOutOfResources]));
        }
        TBitmapInfoHeader& h = bitmapInfo_.Header;
        h.Size = 40;
        h.Width = width;
        // A positive height means that the bottom row comes first in memory, which ScanLine relies
        // on.
        h.Height = height;
        h.Planes = 1;
        h.BitCount = static_cast<uint16_t>(bits);
        h.Compression = 0;
        h.SizeImage = static_cast<uint32_t>(rowSize * height);
        h.XPelsPerMeter = DpiToPels(xDpi != 0 ? xDpi : ScreenPixelsPerInch);
        h.YPelsPerMeter = DpiToPels(yDpi != 0 ? yDpi : ScreenPixelsPerInch);
        h.ClrUsed = static_cast<uint32_t>(colours);
        h.ClrImportant = 0;
        logPalette_.Version = 0x300;
        logPalette_.Entries.clear();
        // The same colours go into two tables, blue first in the DIB header's and red first in the
        // logical palette. They must stay equal, so SetPaletteEntries changes both too.
        for (size_t i = 0; i < colours; ++i) {
            const TPaletteEntry& e = palette->Entries[i];
            bitmapInfo_.Colors[i] = {e.Blue, e.Green, e.Red, 0};
            logPalette_.Entries.push_back({e.Red, e.Green, e.Blue, 0});
        }
        rowSize_ = static_cast<int>(rowSize);
        imageFormat_ = format;
        switch (bits) {
        case 1: getter_ = Get1; setter_ = Set1; break;
        case 4: getter_ = Get4; setter_ = Set4; break;
        case 8: getter_ = Get8; setter_ = Set8; break;
        case 16: getter_ = Get16; setter_ = Set16; break;
        default: getter_ = Get24; setter_ = Set24; break;
        }
        // The converter refers to the member logPalette_, so it has to be made after the entries
        // are filled in and reset whenever they change.
        if (HasPalette(format)) converter_ = std::make_unique<TRgbToPaletteConverter>(logPalette_);
    } catch (...) {
        // No half-built image is left behind: either all the fields agree or the graphic is empty.
        FreeImage();
        throw;
    }
}

// Leaves adopted_ alone, because NewImage calls this before it takes over that buffer. Pages and
// the animation interval stay as well, and no change event is fired.
void TDibGraphic::FreeImage() {
    bits_ = TZeroedBytes();
    bitmapInfo_ = TBitmapInfo{};
    logPalette_.Entries.clear();
    converter_.reset();
    getter_ = nullptr;
    setter_ = nullptr;
    rowSize_ = 0;
}

// The size is fixed when an image is made; only a new image or an assignment changes it.
void TDibGraphic::SetWidth(int) { throw PictureError(MsgChangeDimensions); }
void TDibGraphic::SetHeight(int) { throw PictureError(MsgChangeDimensions); }

uint8_t* TDibGraphic::ScanLine(int y) {
    return const_cast<uint8_t*>(static_cast<const TDibGraphic*>(this)->ScanLine(y));
}

const uint8_t* TDibGraphic::ScanLine(int y) const {
    if (y < 0 || y >= GetHeight() || bits_.empty()) throw ERangeError("Scan line index out of range");
    // Row 0 is the top of the picture but the last one in memory: with 100 rows, y = 0 is stored
    // row 99.
    return bits_.data() + static_cast<size_t>(GetHeight() - 1 - y) * static_cast<size_t>(rowSize_);
}

void TDibGraphic::CheckPixel(int x, int y) const {
    if (x < 0 || x >= GetWidth() || y < 0 || y >= GetHeight()) throw ERangeError("Pixel index out of range");
}

// An index beyond the palette reads as black. A 16-bit pixel comes back as its raw word; only
// DisplayRgb spreads it to 8 bits per channel.
uint32_t TDibGraphic::GetPixelRgb(int x, int y) const {
    CheckPixel(x, y);
    const uint32_t v = getter_(ScanLine(y), x);
    if (!HasPalette(imageFormat_)) return v;
    return v < logPalette_.Entries.size() ? EntryRgb(logPalette_.Entries[v]) : 0;
}

void TDibGraphic::SetPixelRgb(int x, int y, uint32_t rgb) {
    CheckPixel(x, y);
    // Formats with a palette store the index of the nearest colour; without a converter the value
    // goes to the setter as it is.
    const uint32_t v = converter_ ? static_cast<uint32_t>(converter_->NearestIndex(rgb)) : rgb;
    setter_(ScanLine(y), x, v);
}

uint32_t TDibGraphic::GetPixelIndex(int x, int y) const {
    // Only true colour is refused. A 16-bit image has no palette either, but its raw word can be
    // read and written this way.
    if (imageFormat_ == TImageFormat::ifTrueColor) throw PictureError(MsgNoPalette);
    CheckPixel(x, y);
    return getter_(ScanLine(y), x);
}

void TDibGraphic::SetPixelIndex(int x, int y, uint32_t index) {
    if (imageFormat_ == TImageFormat::ifTrueColor) throw PictureError(MsgNoPalette);
    CheckPixel(x, y);
    setter_(ScanLine(y), x, index);
}

// The pixels keep their indices, so the picture is recoloured in place. The number of entries
// cannot change, and no change event is fired.
void TDibGraphic::SetPaletteEntries(const std::vector<TPaletteEntry>& entries) {
    if (!converter_) throw PictureError(MsgNoPalette);
    if (entries.size() != logPalette_.Entries.size()) throw ERangeError("Palette size mismatch");
    for (size_t i = 0; i < entries.size(); ++i) {
        const TPaletteEntry& e = entries[i];
        logPalette_.Entries[i] = {e.Red, e.Green, e.Blue, 0};
        bitmapInfo_.Colors[i] = {e.Blue, e.Green, e.Red, 0};
    }
    // Cached nearest entries belong to the old colours.
    converter_->Reset();
}

int TDibGraphic::GetXDpi() const { return PelsToDpi(bitmapInfo_.Header.XPelsPerMeter); }
int TDibGraphic::GetYDpi() const { return PelsToDpi(bitmapInfo_.Header.YPelsPerMeter); }
void TDibGraphic::SetXDpi(int dpi) { bitmapInfo_.Header.XPelsPerMeter = DpiToPels(dpi); }
void TDibGraphic::SetYDpi(int dpi) { bitmapInfo_.Header.YPelsPerMeter = DpiToPels(dpi); }

// Copies pixels, palette, densities and interval, but not the source's pages, and leaves Changed
// to the caller. source must be another object, since NewImage frees this one's image first.
void TDibGraphic::CopyFrom(const TDibGraphic& source) {
    if (source.GetEmpty()) {
        FreeImage();
        return;
    }
    // When called for TakeImage, the pixels move into adopted_ before NewImage runs. Size and
    // format are the same, so NewImage finds a buffer that fits.
    if (taken_ == &source) adopted_ = std::exchange(taken_->bits_, TZeroedBytes());
    NewImage(source.GetWidth(), source.GetHeight(), source.imageFormat_,
             source.logPalette_.Entries.empty() ? nullptr : &source.logPalette_, source.GetXDpi(),
             source.GetYDpi());
    // The exact densities: the DPI round trip may move them by a pel.
    bitmapInfo_.Header.XPelsPerMeter = source.bitmapInfo_.Header.XPelsPerMeter;
    bitmapInfo_.Header.YPelsPerMeter = source.bitmapInfo_.Header.YPelsPerMeter;
    Interval = source.Interval;
    if (taken_ == &source) {
        // NewImage took the source's pixels
        taken_ = nullptr;
        // The copy below must be skipped: the source's buffer has been moved out and is empty.
        return;
    }
    // Equal width, height and format mean equal row sizes, so all rows including padding go over
    // in one block.
    std::memcpy(bits_.data(), source.bits_.data(), bits_.size());
}

// Moves the image instead of copying it. It still goes through the virtual Assign, so overrides
// and the change event work as usual; taken_ tells CopyFrom that it may take the pixels. If Assign
// fails before they are adopted, the source gets them back, and on success the source ends up
// empty.
void TDibGraphic::TakeImage(TDibGraphic& source) {
    if (&source == this) return;
    taken_ = &source;
    try {
        Assign(&source);
    } catch (...) {
        taken_ = nullptr;
        // pixels not yet adopted go back
        if (!adopted_.empty()) source.bits_ = std::exchange(adopted_, TZeroedBytes());
        throw;
    }
    taken_ = nullptr;
    adopted_ = TZeroedBytes();
    source.FreeImage();
}

void TDibGraphic::Assign(const TGraphic* source) {
    if (source == this) return;
    if (!source) {
        FreeImage();
    } else if (const auto* dib = dynamic_cast<const TDibGraphic*>(source)) {
        CopyFrom(*dib);
    } else if (source->GetEmpty()) {
        FreeImage();
    } else {
        // Any other graphic draws itself on a true-colour image of its size.
        TBitmap image(source->GetWidth(), source->GetHeight());
        source->Draw(image.Canvas(), {0, 0, image.Width(), image.Height()});
        Assign(image);
        // The bitmap overload has already called Changed; going on would fire the event twice.
        return;
    }
    Changed();
}

// Lets a destination derived from TDibGraphic pull the image through its own Assign; other classes
// cannot be served from here.
void TDibGraphic::AssignTo(TGraphic& dest) const {
    if (auto* dib = dynamic_cast<TDibGraphic*>(&dest)) {
        dib->Assign(this);
        return;
    }
    throw ENorvessaError(Format(KitMessages[MsgCannotAssign], {"TDibGraphic", dest.ClassName()}));
}

void TDibGraphic::Assign(const TBitmap& source) {
    if (source.Empty()) {
        FreeImage();
    } else {
        NewImage(source.Width(), source.Height(), TImageFormat::ifTrueColor, nullptr, 0, 0);
        // Only the pixel bytes are copied, row by row, because the two images may differ in row
        // order and padding.
        const size_t bytes = 3 * static_cast<size_t>(source.Width());
        for (int y = 0; y < source.Height(); ++y) std::memcpy(ScanLine(y), source.ScanLine(y), bytes);
    }
    Changed();
}

void TDibGraphic::Assign(const TPlmBitmap32& source) {
    if (source.Empty()) {
        FreeImage();
    } else {
        NewImage(source.Width(), source.Height(), TImageFormat::ifTrueColor, nullptr, 0, 0);
        for (int y = 0; y < source.Height(); ++y) {
            const TColor32* in = source.ScanLine(y);
            uint8_t* out = ScanLine(y);
            // The alpha component has no place in a 24-bit row and is dropped.
            for (int x = 0; x < source.Width(); ++x, out += 3) {
                out[0] = BlueComponent(in[x]);
                out[1] = GreenComponent(in[x]);
                out[2] = RedComponent(in[x]);
            }
        }
    }
    Changed();
}

// The colour as shown on screen, used by both AssignTo conversions. Neither x nor the row is
// checked here, so the caller must pass a row from ScanLine and an x below the width.
uint32_t TDibGraphic::DisplayRgb(const uint8_t* row, int x) const {
    const uint32_t v = getter_(row, x);
    if (HasPalette(imageFormat_)) return v < logPalette_.Entries.size() ? EntryRgb(logPalette_.Entries[v]) : 0;
    return imageFormat_ == TImageFormat::if16Bit ? Rgb555(v) : v;
}

void TDibGraphic::AssignTo(TBitmap& dest) const {
    if (GetEmpty()) {
        dest.SetSize(0, 0);
        return;
    }
    dest.SetSize(GetWidth(), GetHeight());
    for (int y = 0; y < GetHeight(); ++y) {
        const uint8_t* in = ScanLine(y);
        uint8_t* out = dest.ScanLine(y);
        // True-colour rows already have the bitmap's byte order, so they are copied without
        // looking at single pixels.
        if (imageFormat_ == TImageFormat::ifTrueColor) {
            std::memcpy(out, in, 3 * static_cast<size_t>(GetWidth()));
            continue;
        }
        for (int x = 0; x < GetWidth(); ++x, out += 3) {
            const uint32_t rgb = DisplayRgb(in, x);
            out[0] = static_cast<uint8_t>(rgb);
            out[1] = static_cast<uint8_t>(rgb >> 8);
            out[2] = static_cast<uint8_t>(rgb >> 16);
        }
    }
}

void TDibGraphic::AssignTo(TPlmBitmap32& dest) const {
    if (GetEmpty()) {
        dest.SetSize(0, 0);
        return;
    }
    dest.SetSize(GetWidth(), GetHeight());
    for (int y = 0; y < GetHeight(); ++y) {
        const uint8_t* in = ScanLine(y);
        TColor32* out = dest.ScanLine(y);
        // The DIB has no alpha, so every pixel is made opaque.
        for (int x = 0; x < GetWidth(); ++x) out[x] = 0xFF000000u | DisplayRgb(in, x);
    }
}

void TDibGraphic::Draw(TCanvas& canvas, const TRect& rect) const {
    if (!GetEmpty()) {
        TBitmap picture;
        AssignTo(picture);
        canvas.StretchDraw(rect, picture);
    }
    // Fires for an empty graphic too, so a handler cannot take it as a sign that something was
    // drawn.
    Fire(OnAfterDraw, const_cast<TDibGraphic*>(this));
}

void TDibGraphic::SaveToStream(TStream&) {}

// Descendants override this to return their own class; otherwise LoadFromStream would make pages
// that cannot read the format.
std::unique_ptr<TDibGraphic> TDibGraphic::NewInstance() const { return std::make_unique<TDibGraphic>(); }

// Returns the percentage reached, which the caller passes back as lastPercent on its next call.
int TDibGraphic::Progress(int64_t position, int64_t min, int lastPercent, int64_t max) {
    return DoProgress(this, position, min, lastPercent, max, OnProgress);
}

void TDibGraphic::LoadFromStream(TStream& stream) {
    const bool wasAnimating = animate_;
    // The timer must not step through pages_ while the list is being replaced. The former setting
    // comes back on both ways out, and SetAnimate then starts the timer if there are pages.
    SetAnimate(false);
    try {
        // New content replaces the pages of an earlier load.
        pages_.clear();
        // No page has this number, so SetCurrentImage(1) below cannot take the new first page for
        // the one already shown.
        currentPage_ = -1;
        if (loadAllImages_) {
            const int64_t start = stream.GetPosition();
            const int count = GetImageCount(stream);
            stream.SetPosition(start);
            if (count <= 1) {
                // A stream with a single image is loaded directly by the next block, without a
                // page list. The flag stays off for later loads too.
                loadAllImages_ = false;
            } else {
                for (int n = 1; n <= count; ++n) {
                    std::unique_ptr<TDibGraphic> page = NewInstance();
                    // Every page is read from the same starting point, since the reader looks up
                    // page n from there itself.
                    stream.SetPosition(start);
                    page->LoadImageFromStream(stream, n);
                    pages_.push_back(std::move(page));
                }
                SetCurrentImage(1);
            }
        }
        // Not an else: this must also run when the block above has just switched the flag off.
        if (!loadAllImages_) {
            LoadImageFromStream(stream, PageIndex);
            Changed();
        }
    } catch (...) {
        SetAnimate(wasAnimating);
        throw;
    }
    SetAnimate(wasAnimating);
}

// The wish to animate is remembered even without pages, so a later load that brings several starts
// the timer.
void TDibGraphic::SetAnimate(bool value) {
    animate_ = value;
    timer_->SetEnabled(false);
    if (value && !pages_.empty()) {
        timer_->SetInterval(Interval);
        timer_->SetEnabled(true);
    }
}

void TDibGraphic::TimerTick() {
    if (pages_.empty()) return;
    // The timer rests while the page is copied and the change handlers run, so ticks cannot pile
    // up on slow pages.
    timer_->SetEnabled(false);
    const int count = GetLoadedImageCount();
    // Three pages run 1, 2, 3, 1; with no current page (-1) the animation starts at 1.
    SetCurrentImage(currentPage_ >= 1 && currentPage_ < count ? currentPage_ + 1 : 1);
    timer_->SetInterval(Interval);
    timer_->SetEnabled(true);
}

void TDibGraphic::SetCurrentImage(int n) {
    // Choosing the page already shown does nothing and fires no event.
    if (n == currentPage_) return;
    if (n < 1 || n > GetLoadedImageCount())
        throw ENorvessaError(Format(KitMessages[MsgFrameMissing], {n}));
    // The animation keeps its own interval, not the page's.
    const int interval = Interval;
    CopyFrom(*pages_[static_cast<size_t>(n - 1)]);
    Interval = interval;
    Changed();
    currentPage_ = n;
}

// ---- registry

void RegisterGraphicFormat(std::string_view extension, std::string_view description,
                           std::string className, std::function<std::unique_ptr<TDibGraphic>()> create) {
    // Entries are appended without a check for duplicates; for a repeated extension,
    // FindGraphicFormat returns the earlier one.
    FormatList().push_back({FormatKey(extension), std::string(description), std::move(className), std::move(create)});
}

const std::vector<TGraphicFormat>& GraphicFormatList() { return FormatList(); }

// The pointer leads into the registry's vector, so a later registration may invalidate it.
const TGraphicFormat* FindGraphicFormat(std::string_view extension) {
    const std::string key = FormatKey(extension);
    for (const TGraphicFormat& f : FormatList())
        if (f.Extension == key) return &f;
    return nullptr;
}

// ---- helpers

int DoProgress(TObject* sender, int64_t position, int64_t min, int lastPercent, int64_t max,
               const TProgressEvent& handler) {
    int percent = 0;
    // An empty range counts as 0 percent, which avoids a division by zero. Position 50 in 0..199
    // gives 5000 / 199 = 25.
    if (max > min) percent = static_cast<int>(ClampValue<int64_t>((position - min) * 100 / (max - min), 0, 100));
    // The handler hears only about changes, so a loop may call this for every row.
    if (percent != lastPercent) Fire(handler, sender, percent);
    return percent;
}

std::string FormatDateWith(std::string_view format, TDateTime date) {
    // Works on a copy of the settings, so the program's own date format is not touched.
    TFormatSettings settings = FormatSettings();
    settings.ShortDateFormat = std::string(format);
    return DateToStr(date, settings);
}

std::string FormatTimeWith(std::string_view format, TDateTime time) {
    TFormatSettings settings = FormatSettings();
    settings.LongTimeFormat = std::string(format);
    return TimeToStr(time, settings);
}

// ---- transforms

void TImageTransform::Apply(TDibGraphic& graphic) {
    // The result is built apart, so a transform that fails leaves the picture as it was. TakeImage
    // then moves the pixels over without a copy and fires the change event.
    TDibGraphic result;
    ApplyOnDest(graphic, result);
    graphic.TakeImage(result);
}

// Apply and ApplyOnDest are two ways to write a transform; one that relies on the inherited Apply
// must override this.
void TImageTransform::ApplyOnDest(const TDibGraphic&, TDibGraphic&) {
    throw ENorvessaError(Format(KitMessages[MsgMethodNotImplemented], {"\"ApplyOnDest\"", ClassName()}));
}

void TNegativeTransform::Apply(TDibGraphic& graphic) {
    if (graphic.GetEmpty()) return;
    const int height = graphic.GetHeight();
    // 255 is no possible percentage, so the first call always reports 0.
    int last = DoProgress(this, 0, 0, 255, 100, OnProgress);
    switch (graphic.ImageFormat()) {
    case TImageFormat::ifBlackWhite:
    case TImageFormat::ifGray16:
    case TImageFormat::ifGray256:
    case TImageFormat::ifTrueColor: {
        // Byte inversion is 255 - value for every channel and every index.
        const size_t bytes = graphic.ImageFormat() == TImageFormat::ifTrueColor
                                 ? 3 * static_cast<size_t>(graphic.GetWidth())
                                 : static_cast<size_t>(graphic.RowSize());
        for (int y = 0; y < height; ++y) {
            uint8_t* row = graphic.ScanLine(y);
            // Works on packed indices as well: in a 16-gray image index 3 becomes 12, so gray 51
            // turns into 204. This needs evenly spaced grays that run from black to white.
            for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
            last = DoProgress(this, y, 0, last, height - 1, OnProgress);
        }
        break;
    }
    case TImageFormat::ifColor16:
    case TImageFormat::ifColor256: {
        // Colour indices have no such order, so the palette is inverted and the pixels stay.
        // SetPaletteEntries also clears the cache of nearest colours.
        std::vector<TPaletteEntry> entries = graphic.LogPalette().Entries;
        for (TPaletteEntry& e : entries)
            e = {static_cast<uint8_t>(255 - e.Red), static_cast<uint8_t>(255 - e.Green),
                 static_cast<uint8_t>(255 - e.Blue), e.Flags};
        graphic.SetPaletteEntries(entries);
        break;
    }
    case TImageFormat::if16Bit:
        break;
    }
    // Reports 100 only if the loop has not done so, as with a palette image or a picture of one
    // row, where the range is empty.
    DoProgress(this, 100, 0, last, 100, OnProgress);
}

void TNegativeTransform::ApplyOnDest(const TDibGraphic& source, TDibGraphic& dest) {
    // Inverts a copy, so source stays unchanged unless it is dest itself, which Assign leaves as
    // it is.
    dest.Assign(&source);
    Apply(dest);
}

} // namespace vistrel
