/*
 * Draws on 24-bit bitmaps, reads and writes them as BMP, and converts them to and from the 32-bit
 * kind. TBitmap owns the pixels and one TCanvas that points back at it, so copying a bitmap makes
 * or keeps its own canvas and copies just the drawing settings. The canvas methods clip to the
 * bitmap first and then write through Plot or directly into rows, neither of which checks bounds.
 * Loading decodes into a temporary bitmap and takes over its pixels at the end, so a file that
 * fails to load leaves the target unchanged.
 */
#include "platform/graphics/Bitmap24.h"

#include <cstring>
#include <new>

#include "platform/graphics/DCM32.h"
#include "platform/graphics/Raster.h"

namespace vistrel {

// ---- canvas

std::unique_ptr<TCanvas> TCanvas::Create(TBitmap& owner) { return std::unique_ptr<TCanvas>(new TCanvas(owner)); }

// Read from the owner at each call, so clipping follows a later SetSize.
TRect TCanvas::Bounds() const { return {0, 0, owner_->Width(), owner_->Height()}; }

TColor32 TCanvas::GetPixel(int x, int y) const { return owner_->GetPixel(x, y); }

void TCanvas::SetPixel(int x, int y, TColor32 color) { owner_->SetPixel(x, y, color); }

// Does no bounds check: the caller must have clipped x and y, or this writes outside the buffer.
// Pixel x starts at byte 3 * x, so pixel 10 starts at byte 30.
void TCanvas::Plot(int x, int y, TColor32 color) {
    uint8_t* p = owner_->ScanLine(y) + size_t(x) * 3;
    p[0] = BlueComponent(color);
    p[1] = GreenComponent(color);
    p[2] = RedComponent(color);
}

// PenPos moves even when the whole line is clipped away, so the next LineTo still starts in the
// right place.
void TCanvas::LineTo(int x, int y) {
    TPoint from = PenPos;
    PenPos = {x, y};
    if (Pen.Width > 1) {
        raster::WideLine(from.X, from.Y, x, y, Pen.Width, Bounds(), [&](int px, int py) { Plot(px, py, Pen.Color); });
        return;
    }
    // The step number of the end point, which the test below leaves out. From (0, 0) to (5, 2) it
    // is 5, so steps 0 to 4 are drawn; a line of zero length draws nothing. The 64-bit differences
    // cannot overflow for far-apart points.
    int64_t last = std::max(std::llabs(int64_t(x) - from.X), std::llabs(int64_t(y) - from.Y));
    raster::Line(from.X, from.Y, x, y, Bounds(), [&](int px, int py, int64_t i) {
        if (i < last) Plot(px, py, Pen.Color);
    });
}

// Each segment's missing last point is drawn as the first point of the next one. A single point
// draws nothing but still moves the pen.
void TCanvas::Polyline(const std::vector<TPoint>& points) {
    if (points.empty()) return;
    MoveTo(points[0].X, points[0].Y);
    for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].X, points[i].Y);
}

void TCanvas::FillRect(const TRect& r) {
    TRect c = IntersectRect(r, Bounds());
    for (int y = c.Top; y < c.Bottom; ++y)
        for (int x = c.Left; x < c.Right; ++x) Plot(x, y, Brush.Color);
}

void TCanvas::FrameRect(const TRect& r) {
    if (r.IsEmpty()) return;
    TRect b = Bounds();
    auto edge = [&](int x1, int y1, int x2, int y2) {
        raster::Line(x1, y1, x2, y2, b, [&](int x, int y, int64_t) { Plot(x, y, Brush.Color); });
    };
    // Right and Bottom are exclusive, so the last column and row are one less. These lines include
    // both ends, which closes the corners.
    edge(r.Left, r.Top, r.Right - 1, r.Top);
    edge(r.Left, r.Bottom - 1, r.Right - 1, r.Bottom - 1);
    edge(r.Left, r.Top, r.Left, r.Bottom - 1);
    edge(r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    // The fill goes first so that the outline drawn afterwards stays on top.
    if (Brush.Style == bsSolid) FillRect({x1, y1, x2, y2});
    // FrameRect draws in the brush colour, so the brush borrows the pen's colour for the outline
    // and is then restored. Pen.Width plays no part: the outline is one pixel wide.
    TBrush saved = Brush;
    Brush.Color = Pen.Color;
    FrameRect({x1, y1, x2, y2});
    Brush = saved;
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    // Built from the full box, not the clipped one, so an ellipse partly off the bitmap keeps its
    // shape.
    raster::TEllipseTest e(x1, y1, x2, y2);
    TRect box = IntersectRect({x1, y1, x2, y2}, Bounds());
    for (int y = box.Top; y < box.Bottom; ++y)
        for (int x = box.Left; x < box.Right; ++x) {
            if (e.Edge(x, y))
                Plot(x, y, Pen.Color);
            else if (Brush.Style == bsSolid && e.Inside(x, y))
                Plot(x, y, Brush.Color);
        }
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
    int w = TextWidth(text), h = TextHeight(text);
    // The sink is told before any clipping, so it also receives text that lies outside the bitmap.
    if (textSink_) textSink_->TextOut({x, y, std::string(text), Font, w, h});
    if (Brush.Style == bsSolid) {
        // Sums are made in 64 bits and capped, so text placed near the top of the int range
        // doesn't wrap to a negative edge.
        int64_t right = std::min<int64_t>(int64_t(x) + w, INT32_MAX), bottom = std::min<int64_t>(int64_t(y) + h, INT32_MAX);
        FillRect({x, y, int(right), int(bottom)});
    }
    TColor32 color = Font.Color;
    RasterizeText(Font, x, y, text, Bounds(), [&](int px, int py) { Plot(px, py, color); });
}

// Copies whole row pieces without scaling. Drawing a bitmap onto itself does nothing.
void TCanvas::Draw(int x, int y, const TBitmap& src) {
    if (&src == owner_) return;
    int64_t right = int64_t(x) + src.Width(), bottom = int64_t(y) + src.Height();
    TRect r = IntersectRect({x, y, int(std::min<int64_t>(right, INT32_MAX)), int(std::min<int64_t>(bottom, INT32_MAX))},
                            Bounds());
    // Subtracting x and y turns destination positions into source positions: with x = -5 the
    // clipped left edge is 0 and copying starts at source column 5.
    for (int row = r.Top; row < r.Bottom; ++row)
        std::memcpy(owner_->ScanLine(row) + size_t(r.Left) * 3, src.ScanLine(row - y) + size_t(r.Left - x) * 3,
                    size_t(r.Width()) * 3);
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& src) {
    // Writing into the bitmap being read would change pixels still to be sampled, so a copy serves
    // as the source.
    if (&src == owner_) {
        TBitmap copy(src);
        StretchDraw(r, copy);
        return;
    }
    if (r.IsEmpty() || src.Empty()) return;
    TRect area = IntersectRect(r, Bounds());
    int64_t dw = r.Width(), dh = r.Height(), sw = src.Width(), sh = src.Height();
    // The header's formula with both sides doubled to stay in integers. Stretching 2 pixels to 4
    // gives (2l + 1) * 2 / 8, that is 0, 0, 1, 1. The 128-bit product cannot overflow.
    auto index = [](int64_t l, int64_t s, int64_t d) { return int64_t((__int128(2) * l + 1) * s / (__int128(2) * d)); };
    // Source byte offsets of the columns, worked out once and reused for every row. They count
    // from r.Left, not from the clipped edge, so clipping doesn't shift the picture.
    std::vector<int64_t> xs(size_t(area.Width()));
    for (int x = area.Left; x < area.Right; ++x) xs[size_t(x - area.Left)] = index(int64_t(x) - r.Left, sw, dw) * 3;
    for (int y = area.Top; y < area.Bottom; ++y) {
        const uint8_t* in = src.ScanLine(int(index(int64_t(y) - r.Top, sh, dh)));
        uint8_t* out = owner_->ScanLine(y) + size_t(area.Left) * 3;
        for (size_t i = 0; i < xs.size(); ++i, out += 3) std::memcpy(out, in + xs[i], 3);
    }
}

// ---- bitmap

TBitmap::TBitmap() : canvas_(TCanvas::Create(*this)) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

// The new canvas must point at this bitmap, so it is created afresh and the settings are copied
// one by one. The text sink is not carried over.
TBitmap::TBitmap(const TBitmap& other)
    : width_(other.width_), height_(other.height_), stride_(other.stride_), bits_(other.bits_),
      canvas_(TCanvas::Create(*this)) {
    canvas_->Font = other.canvas_->Font;
    canvas_->Brush = other.canvas_->Brush;
    canvas_->Pen = other.canvas_->Pen;
    canvas_->PenPos = other.canvas_->PenPos;
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this != &other) {
        // Pixels are copied before the sizes, so if the allocation throws, the size fields still
        // hold their old values. The canvas object stays in place, which keeps references from
        // Canvas() valid.
        bits_ = other.bits_;
        width_ = other.width_;
        height_ = other.height_;
        stride_ = other.stride_;
        canvas_->Font = other.canvas_->Font;
        canvas_->Brush = other.canvas_->Brush;
        canvas_->Pen = other.canvas_->Pen;
        canvas_->PenPos = other.canvas_->PenPos;
    }
    return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
    // Width 5 needs 15 bytes, and (15 + 3) / 4 * 4 gives 16. A negative width counts as 0 here and
    // is left to the check below, which gets the original value.
    int64_t stride = (int64_t(std::max(width, 0)) * 3 + 3) / 4 * 4;
    CheckBitmapSize(width, height, stride, MaxBytes);
    // An unchanged size keeps the old pixels; callers that want a blank bitmap must clear it
    // themselves.
    if (width == width_ && height == height_) return;
    // Allocated before any member changes, so a failure leaves the bitmap as it was.
    std::vector<uint8_t> bits = ClearedBitmapBits<uint8_t>(size_t(stride) * size_t(height), width, height);
    bits_ = std::move(bits);
    width_ = width;
    height_ = height;
    stride_ = int(stride);
}

TColor32 TBitmap::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const uint8_t* p = ScanLine(y) + size_t(x) * 3;
    return Color32(p[2], p[1], p[0]);
}

void TBitmap::SetPixel(int x, int y, TColor32 color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    canvas_->Plot(x, y, color);
}

namespace {

// BMP numbers are little-endian; these helpers work byte by byte, so the host's byte order and
// alignment don't matter.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The channel under mask scaled to 8 bits.
uint8_t MaskedChannel(uint32_t v, uint32_t mask) {
    // Also guards the search below, which would never find a set bit in an empty mask.
    if (mask == 0) return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) ++shift;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    // Scales with rounding: mask 0x7C00 has shift 10 and 5 bits, so max is 31 and a value of 16
    // becomes (4080 + 15) / 31 = 132. A full 32-bit mask is handled apart because shifting by 32
    // is undefined.
    uint32_t value = (v & mask) >> shift, max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    return uint8_t((uint64_t(value) * 255 + max / 2) / max);
}

constexpr int FileHeaderSize = 14;
constexpr int InfoHeaderSize = 40;
constexpr uint32_t PixelsPerMetre = 3780;  // 96 dpi

} // namespace

// Header fields not set here stay 0 from the initialiser. For 5 x 2 pixels the stride is 16, the
// image 32 bytes and the file 54 + 32 = 86. MaxBytes keeps these sums within 32 bits.
void TBitmap::SaveToStream(TStream& stream) const {
    uint32_t imageSize = uint32_t(stride_) * uint32_t(height_);
    uint8_t h[FileHeaderSize + InfoHeaderSize] = {};
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, FileHeaderSize + InfoHeaderSize + imageSize);
    Put32(h + 10, FileHeaderSize + InfoHeaderSize);
    uint8_t* i = h + FileHeaderSize;
    Put32(i, InfoHeaderSize);
    Put32(i + 4, uint32_t(width_));
    Put32(i + 8, uint32_t(height_));
    Put16(i + 12, 1);
    Put16(i + 14, 24);
    Put32(i + 16, 0);
    Put32(i + 20, imageSize);
    Put32(i + 24, PixelsPerMetre);
    Put32(i + 28, PixelsPerMetre);
    stream.WriteBuffer(h, sizeof h);
    // A positive height in the header means bottom-up rows, so the last row goes first. Rows in
    // memory have the padding BMP requires and can be written whole.
    for (int y = height_ - 1; y >= 0; --y) stream.WriteBuffer(ScanLine(y), stride_);
}

void TBitmap::SaveToFile(const std::string& fileName) const {
    TFileStream f(fileName, TFileMode::fmCreate);
    SaveToStream(f);
}

void TBitmap::LoadFromStream(TStream& stream) {
    // Offsets in the file count from here, so a bitmap can be read from the middle of a larger
    // stream.
    int64_t start = stream.GetPosition(), available = stream.GetSize() - start;
    uint8_t fh[FileHeaderSize];
    if (available < FileHeaderSize + InfoHeaderSize) throw EBitmapError("Invalid bitmap");
    stream.ReadBuffer(fh, sizeof fh);
    if (fh[0] != 'B' || fh[1] != 'M') throw EBitmapError("Invalid bitmap");
    uint32_t offBits = Get32(fh + 10);
    uint8_t ih[InfoHeaderSize];
    stream.ReadBuffer(ih, sizeof ih);
    uint32_t headerSize = Get32(ih);
    if (headerSize < InfoHeaderSize) throw EBitmapError("Unsupported bitmap header");
    // Read as signed, since a negative height marks rows stored top-down.
    int64_t width = int32_t(Get32(ih + 4)), height = int32_t(Get32(ih + 8));
    int bpp = int(Get16(ih + 14));
    uint32_t compression = Get32(ih + 16), colorsUsed = Get32(ih + 32);
    bool topDown = height < 0;
    if (topDown) height = -height;
    // A height of -2147483648 becomes 2147483648 in 64 bits, which this test rejects before the
    // casts to int.
    if (width < 0 || width > INT32_MAX || height > INT32_MAX) throw EBitmapError("Invalid bitmap size");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        throw EBitmapError("Unsupported bitmap depth: " + std::to_string(bpp));
    // Channel masks of 16- and 32-bit pixels: the default layouts, or bit fields.
    uint32_t masks[3] = {bpp == 16 ? 0x7C00u : 0xFF0000u, bpp == 16 ? 0x03E0u : 0xFF00u, bpp == 16 ? 0x001Fu : 0xFFu};
    // Compression 3 means bit fields: three 32-bit masks for red, green and blue follow the 40
    // bytes already read.
    if (compression == 3 && (bpp == 16 || bpp == 32)) {
        uint8_t m[12];
        if (headerSize >= 52) {
            stream.ReadBuffer(m, 12);  // inside a V4 / V5 header, right after the 40 bytes
        } else {
            if (FileHeaderSize + InfoHeaderSize + 12 > available) throw EBitmapError("Invalid bitmap");
            stream.ReadBuffer(m, 12);
        }
        for (int c = 0; c < 3; ++c) masks[c] = Get32(m + 4 * c);
    } else if (compression != 0) {
        throw EBitmapError("Unsupported compression");
    }
    // File rows are padded to 32 bits: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8 bytes.
    int64_t fileStride = (width * bpp + 31) / 32 * 4;
    // Palette: after the info header, 4 bytes an entry.
    std::vector<TColor32> palette;
    if (bpp <= 8) {
        // Zero or an excessive count means a full table, such as 16 entries at 4 bits.
        uint32_t entries = colorsUsed == 0 || colorsUsed > (1u << bpp) ? (1u << bpp) : colorsUsed;
        int64_t palStart = FileHeaderSize + int64_t(headerSize);
        if (palStart + int64_t(entries) * 4 > available) throw EBitmapError("Bitmap palette truncated");
        // Located through headerSize, since a longer header puts the palette beyond the bytes read
        // so far.
        stream.SetPosition(start + palStart);
        std::vector<uint8_t> raw(size_t(entries) * 4);
        stream.ReadBuffer(raw.data(), int64_t(raw.size()));
        for (uint32_t e = 0; e < entries; ++e) palette.push_back(Color32(raw[e * 4 + 2], raw[e * 4 + 1], raw[e * 4]));
    }
    TBitmap result;
    result.SetSize(int(width), int(height));  // refuses sizes above the cap before any product below
    if (int64_t(offBits) + fileStride * height > available) throw EBitmapError("Bitmap data truncated");
    stream.SetPosition(start + offBits);
    std::vector<uint8_t> row(static_cast<size_t>(fileStride));
    for (int64_t r = 0; r < height; ++r) {
        stream.ReadBuffer(row.data(), fileStride);
        // In a bottom-up file the first row read is the lowest one, height - 1.
        uint8_t* out = result.ScanLine(int(topDown ? r : height - 1 - r));
        for (int64_t x = 0; x < width; ++x) {
            TColor32 c;
            if (bpp == 24) {
                const uint8_t* p = row.data() + x * 3;
                c = Color32(p[2], p[1], p[0]);
            } else if (bpp == 16 || bpp == 32) {
                uint32_t v = bpp == 16 ? Get16(row.data() + x * 2) : Get32(row.data() + x * 4);
                c = Color32(MaskedChannel(v, masks[0]), MaskedChannel(v, masks[1]), MaskedChannel(v, masks[2]));
            } else {
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte
                // 1, shifted by 8 - 4 - 4 = 0, so its low half.
                int64_t bit = x * bpp;
                unsigned index = (row[size_t(bit / 8)] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A short palette may not cover every index; those beyond it become black.
                c = index < palette.size() ? palette[index] : clBlack32;
            }
            out[x * 3] = BlueComponent(c);
            out[x * 3 + 1] = GreenComponent(c);
            out[x * 3 + 2] = RedComponent(c);
        }
    }
    // Just pixels and sizes are taken over. The canvas stays, since the temporary's canvas points
    // at the temporary.
    bits_ = std::move(result.bits_);
    width_ = result.width_;
    height_ = result.height_;
    stride_ = result.stride_;
}

void TBitmap::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, TFileMode::fmOpenRead);
    LoadFromStream(f);
}

// Goes through ScanLine on both sides because the 24-bit rows are padded and the pixel sizes
// differ.
void AssignBitmap(TPlmBitmap32& dst, const TBitmap& src) {
    dst.SetSize(src.Width(), src.Height());
    for (int y = 0; y < src.Height(); ++y) {
        const uint8_t* in = src.ScanLine(y);
        TColor32* out = dst.ScanLine(y);
        for (int x = 0; x < src.Width(); ++x, in += 3) out[x] = Color32(in[2], in[1], in[0]);
    }
}

// Earlier contents of dst are overwritten. Alpha is discarded without blending, so a transparent
// pixel keeps its plain colour values.
void AssignBitmap(TBitmap& dst, const TPlmBitmap32& src) {
    dst.SetSize(src.Width(), src.Height());
    for (int y = 0; y < src.Height(); ++y) {
        const TColor32* in = src.ScanLine(y);
        uint8_t* out = dst.ScanLine(y);
        for (int x = 0; x < src.Width(); ++x, out += 3) {
            out[0] = BlueComponent(in[x]);
            out[1] = GreenComponent(in[x]);
            out[2] = RedComponent(in[x]);
        }
    }
}

} // namespace vistrel
