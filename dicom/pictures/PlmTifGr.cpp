/*
 * Reads and writes TIFF pages through libtiff. A load opens the stream, picks the page, reads its
 * tags and from them chooses one of five ways to decode the pixels and one picture format; sizes
 * are checked against the file before the picture is made. Decoded rows go through one shared
 * routine, except in the RGBA way, and white-is-zero pages are inverted at the end. A save sets
 * the tags first and then writes copies of the rows from the top down. Compression, strip height
 * and text tags stay with the picture, so a loaded page carries them into its next save.
 */
#include "dicom/pictures/PlmTifGr.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <tiffio.h>

#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

using F = TImageFormat;
using C = TTiffCompression;

// These numbers index KitMessages, so they must move with that table.
inline constexpr int MsgGraphicEmpty = 53;
inline constexpr int MsgCompressionNotAllowed = 55;
inline constexpr int MsgLzw = 56;
inline constexpr int MsgUnsupportedCompression = 57;

// Indexed by the value of TTiffCompression, so the order must be that of the enum; compressionTags
// in WriteImage depends on the same order.
const char* const CompressionNames[] = {"None",          "Packbits", "CCITT Group 3, 1D", "CCITT Group 3, 2D",
                                        "CCITT Group 4", "ZLib",     "JPEG"};

// The nine standard ASCII tags and the fields that hold them.
struct TTextTag {
    uint32_t Tag;
    std::string TTiffGraphic::*Field;
};
// ReadTextTags and WriteTextTags both walk this table, so a new row here is enough for a tag to be
// read and written.
const TTextTag TextTags[] = {
    {TIFFTAG_DOCUMENTNAME, &TTiffGraphic::DocumentName}, {TIFFTAG_IMAGEDESCRIPTION, &TTiffGraphic::ImageDescription},
    {TIFFTAG_MAKE, &TTiffGraphic::Make},                 {TIFFTAG_MODEL, &TTiffGraphic::Model},
    {TIFFTAG_PAGENAME, &TTiffGraphic::PageName},         {TIFFTAG_SOFTWARE, &TTiffGraphic::Software},
    {TIFFTAG_DATETIME, &TTiffGraphic::DateTime},         {TIFFTAG_ARTIST, &TTiffGraphic::Artist},
    {TIFFTAG_HOSTCOMPUTER, &TTiffGraphic::HostComputer},
};

const char DefaultSoftware[] = "Norvessa Library";

// Index 0 is white and 1 is black. WriteImage compares whole palettes with it, the fourth byte of
// each entry included.
const std::vector<TPaletteEntry> WhiteBlack = {{255, 255, 255, 0}, {0, 0, 0, 0}};

// Takes the code stored in a file; the overload below takes the picture's own setting.
bool IsCcitt(unsigned compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
           compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
}

bool IsCcitt(TTiffCompression compression) {
    return compression == C::tcCcittGroup3_1D || compression == C::tcCcittGroup3_2D || compression == C::tcCcittGroup4;
}

int ResolutionToDpi(float resolution, unsigned unit) {
    // A value per centimetre is turned into one per inch: 118.11 becomes 300.
    const double dpi = unit == RESUNIT_CENTIMETER ? resolution * 2.54 : resolution;
    // Written as a negation so that NaN gives 0 along with zero and negative values.
    if (!(dpi > 0)) return 0;
    // The cap comes before the rounding, so an infinite resolution becomes 10000000.
    return ClampToInt(Round(std::min(dpi, 1e7)));
}

TTiffCompression CompressionFromFile(unsigned compression, TIFF* tiff) {
    switch (compression) {
    case COMPRESSION_NONE: return C::tcNone;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW: return C::tcCcittGroup3_1D;
    case COMPRESSION_CCITTFAX3: {
        uint32_t options = 0;
        TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &options);
        // One file code covers both kinds of Group 3, and this option bit tells them apart. With
        // the tag absent options stays 0, which means 1D.
        return (options & GROUP3OPT_2DENCODING) ? C::tcCcittGroup3_2D : C::tcCcittGroup3_1D;
    }
    case COMPRESSION_CCITTFAX4: return C::tcCcittGroup4;
    case COMPRESSION_JPEG: return C::tcJpeg;
    case COMPRESSION_PACKBITS: return C::tcPackbits;
    case COMPRESSION_DEFLATE: return C::tcZLib;
    default:
        // ReadImage gets here before it makes the picture, so a page with an unknown codec raises
        // before any pixel is decoded.
        throw ETiffError(Format(KitMessages[MsgUnsupportedCompression], {static_cast<int64_t>(compression)}));
    }
}

// The file's colour map, at most 256 entries; 16-bit values scaled to 8 bits.
TLogPalette ReadColorMap(TTiffStream& tiff, unsigned bits) {
    // libtiff owns the three arrays and lends them out; they must not be freed here, and the
    // entries are copied while the directory is still current.
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    const bool present = TIFFGetField(tiff.Handle(), TIFFTAG_COLORMAP, &red, &green, &blue) != 0;
    tiff.Check(present && red && green && blue, "Missing required \"Colormap\" tag");
    // One entry for each value a pixel can take: 4 bits give 16, 8 bits give 256.
    const size_t count = std::min<size_t>(size_t(1) << std::min(bits, 8u), 256);
    bool wide = false;
    // One value above 255 in any channel marks the whole map as 16-bit. A map without such a value
    // is taken to hold 8-bit levels already, as scaling it would turn every colour black.
    for (size_t i = 0; i < count; ++i) wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
    // In a wide map 65535 becomes 255 and 32768 becomes 127, the fraction being dropped.
    auto level = [wide](uint16_t v) { return static_cast<uint8_t>(wide ? uint32_t(v) * 255 / 65535 : v & 0xFF); };
    TLogPalette palette;
    for (size_t i = 0; i < count; ++i) palette.Entries.push_back({level(red[i]), level(green[i]), level(blue[i]), 0});
    return palette;
}

// The fewest file bytes that code bytes decoded bytes in rows rows.
int64_t FileBytesAtLeast(unsigned compression, int64_t bytes, int64_t rows) {
    // CCITT is bounded by rows instead of bytes, because a blank Group 4 row below another blank
    // one takes a single bit whatever its width.
    if (IsCcitt(compression)) return TDibGraphic::CodedBytesAtLeast(rows, CcittRowsPerByte);
    switch (compression) {
    case COMPRESSION_NONE: return bytes;
    case COMPRESSION_PACKBITS: return TDibGraphic::CodedBytesAtLeast(bytes, PackBitsBestRatio);
    case COMPRESSION_DEFLATE: return TDibGraphic::CodedBytesAtLeast(bytes, DeflateBestRatio);
    case COMPRESSION_JPEG: return TDibGraphic::CodedBytesAtLeast(bytes, JpegBestRatio);
    // ReadImage calls CompressionFromFile first, which has raised by then for any code not listed
    // here.
    default: return 0;
    }
}

// "an uncompressed picture", "a Packbits tile".
std::string CodedText(TTiffCompression compression, const char* what) {
    return compression == C::tcNone ? std::string("an uncompressed ") + what
                                    : "a " + TiffCompressionName(compression) + " " + what;
}

// Its pages taken as libtiff decodes into them: a strip that does not decode costs little.
TZeroedBytes Buffer(int64_t size) {
    try {
        // A negative size counts as 0, since the cast alone would turn it into a huge unsigned
        // number.
        return TZeroedBytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(std::string(KitMessages[MsgOutOfResources]));
    }
}

// How the pixels of a directory are read.
enum class TReadPath { rpStrips, rpTiles, rpCcitt, rpSixteenBit, rpRgba };

} // namespace

std::string TiffCompressionName(TTiffCompression compression) {
    const auto i = static_cast<size_t>(compression);
    // A value outside the table gives an empty name instead of a read past its end.
    return i < std::size(CompressionNames) ? CompressionNames[i] : "";
}

// SetCompression asks this before it stores a value. The defaults set by NewImage, Group 4 for two
// colours and Packbits for the rest, both pass.
bool TiffCompressionAllowed(TImageFormat format, TTiffCompression compression) {
    switch (format) {
    case F::ifBlackWhite: return compression != C::tcJpeg;
    case F::ifGray256:
    case F::ifTrueColor:
        return compression == C::tcNone || compression == C::tcPackbits || compression == C::tcZLib ||
               compression == C::tcJpeg;
    case F::ifGray16:
    case F::ifColor16:
    case F::ifColor256: return compression == C::tcNone || compression == C::tcPackbits || compression == C::tcZLib;
    case F::if16Bit: return true;
    }
    return false;
}

void RegisterTiffGraphic() {
    // The initialiser of a local static runs once, even when several threads make the first call
    // together.
    static const bool once = [] {
        InstallTiffTagExtender();
        RegisterGraphicFormat<TTiffGraphic>("TIF", "TIFF file");
        RegisterGraphicFormat<TTiffGraphic>("TIFF", "TIFF file");
        return true;
    }();
    (void)once;
}

TTiffGraphic::TTiffGraphic() {
    UserTags[0].Read = true;
    UserTags[0].Write = true;
}

std::unique_ptr<TDibGraphic> TTiffGraphic::NewInstance() const { return std::make_unique<TTiffGraphic>(); }

void TTiffGraphic::Assign(const TGraphic* source) {
    TDibGraphic::Assign(source);
    // The strip height exists in this class alone, so any other kind of source leaves the present
    // value in place.
    if (const auto* tiff = dynamic_cast<const TTiffGraphic*>(source)) RowsPerStrip = tiff->RowsPerStrip;
}

void TTiffGraphic::NewImage(int width, int height, TImageFormat format, const TLogPalette* palette, int xDpi,
                            int yDpi) {
    TDibGraphic::NewImage(width, height, format, palette, xDpi, yDpi);
    // A new picture drops an earlier compression, since that one may not suit the new format. Set
    // Compression after NewImage, not before it.
    compression_ = format == F::ifBlackWhite ? C::tcCcittGroup4 : C::tcPackbits;
}

void TTiffGraphic::SetCompression(TTiffCompression value) {
    // Judged against the format the picture has now, so the format must be settled first.
    if (!TiffCompressionAllowed(ImageFormat(), value))
        throw ENorvessaError(Format(KitMessages[MsgCompressionNotAllowed],
                                    {TiffCompressionName(value), ImageFormatName(ImageFormat())}));
    compression_ = value;
}

bool TTiffGraphic::IsValidFormat(TStream& stream) {
    uint8_t b[4] = {};
    const int64_t n = stream.Read(b, sizeof b);
    // Goes back by the bytes got, so a stream shorter than 4 bytes also returns to its place.
    stream.Seek(-n, TSeekOrigin::soCurrent);
    // The number 42, an asterisk, in the byte order that the two letters name. BigTIFF files carry
    // 43 and are refused.
    return n == 4 && ((b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == '*') ||
                      (b[0] == 'I' && b[1] == 'I' && b[2] == '*' && b[3] == 0));
}

int TTiffGraphic::GetImageCount(TStream& stream) {
    const int64_t start = stream.GetPosition();
    const int count = ReadFromStart(stream, [](TStream& s) {
        TTiffStream tiff(s, TTiffOpenMode::tmRead);
        const tdir_t n = TIFFNumberOfDirectories(tiff.Handle());
        // Counting reads no page: what a page warned of is for its read.
        tiff.DropWarnings();
        tiff.CheckError();
        return static_cast<int>(n);
    });
    stream.SetPosition(start);
    return count;
}

void TTiffGraphic::LoadImageFromStream(TStream& stream, int imageNumber) {
    int last = Progress(0, 0, 255, 100);
    try {
        ReadFromStart(stream, [&](TStream& s) {
            TTiffStream tiff(s, TTiffOpenMode::tmRead);
            ReadImage(tiff, imageNumber);
            return 0;
        });
    } catch (...) {
        // An error halfway through would otherwise leave a picture with some of its rows filled.
        // The same exception then goes on to the caller.
        FreeImage();
        throw;
    }
    Progress(100, 0, last, 100);
}

void TTiffGraphic::ReadTextTags(TTiffStream& tiff) {
    for (int i = 0; i < UserTagCount; ++i) {
        TCustomTiffTag& tag = UserTags[static_cast<size_t>(i)];
        // Tag i of the array is file tag FirstUserTag + i. One not marked for reading is emptied,
        // so text from an earlier file does not stay behind.
        tag.Text = tag.Read ? tiff.TextField(FirstUserTag + static_cast<uint32_t>(i)) : std::string();
    }
    for (const TTextTag& t : TextTags) this->*t.Field = tiff.TextField(t.Tag);
}

void TTiffGraphic::ReadImage(TTiffStream& tiff, int imageNumber) {
    TIFF* t = tiff.Handle();
    int last = 0;
    const std::string directoryError = "TIFFSetDirectory: Image = " + IntToStr(imageNumber);
    // Pictures count from 1 and libtiff's directories from 0: picture 3 is directory 2. Picture 1
    // needs no move, as libtiff reads the first directory on opening.
    if (imageNumber < 1) throw ETiffError(directoryError);
    if (imageNumber > 1) {
        // What the first directory warned of is not this page's.
        tiff.DropWarnings();
        tiff.Check(TIFFSetDirectory(t, static_cast<tdir_t>(imageNumber - 1)) != 0, directoryError);
    }

    uint32_t width = 0, height = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    // The starting value stands when the file lacks the tag, so such a page counts as
    // white-is-zero.
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    uint16_t bits = 0;
    // The plain getter is used because it tells a missing tag from a present one. CCITT data has
    // one bit a pixel by definition, so there the tag can be missing; other codecs need it.
    if (!TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits)) {
        if (!IsCcitt(compression)) throw ETiffError("Bits per sample not specified");
        bits = 1;
    }
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    uint16_t samplesTag = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samplesTag);
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    float xResolution = 0, yResolution = 0;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yResolution);
    tiff.CheckError();
    // The smallest picture of this size must fit before anything is sized by it.
    CheckImageSize(width, height, F::ifBlackWhite);

    if (compression == COMPRESSION_LZW) throw ENorvessaError(std::string(KitMessages[MsgLzw]));

    const int64_t scanline = TIFFScanlineSize64(t);
    tiff.CheckError();
    // Bytes per pixel, found from the row size. For a width of 100, a 24-bit row of 300 bytes
    // gives 3, and a 1-bit row of 13 bytes rounds to 0 and is raised to 1. 16-bit gray gives 2,
    // which is why sixteenBitGray looks at samplesTag instead.
    const int samples = std::max(1, ClampToInt(Round(double(scanline) / double(width))));
    const bool tiled = TIFFIsTiled(t) != 0;
    const int64_t depth = int64_t(bits) * samples;

    // 16-bit gray is read by its own path, before the RGBA rule would take it (compressed
    // tiles go to the RGBA reader, which reads 16-bit gray as well).
    uint32_t tileWidth = 0, tileLength = 0;
    if (tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength);
    }
    const bool sixteenBitGray = bits == 16 && photometric <= PHOTOMETRIC_MINISBLACK && samplesTag == 1;
    // The first rule that fits decides. Strips remain for contiguous pages of 1, 4, 8 or 24 bits a
    // pixel that are neither JPEG nor CCITT: 24-bit Packbits goes there, the same page in JPEG to
    // the RGBA reader. The tile rule also wants each tile column to start on a whole byte, as
    // storeRow copies bytes: 12 pixels of 1 bit would end inside one, so that page goes to the
    // RGBA reader.
    TReadPath path = TReadPath::rpStrips;
    if (sixteenBitGray && !tiled)
        path = TReadPath::rpSixteenBit;
    // Tiles of the strip layouts and of 16-bit gray are read tile by tile, whatever their
    // codec: libtiff's RGBA reader fails on uncompressed tiles read without a memory map
    // and misplaces 16-bit gray where the last tile column overhangs the image.
    else if (tiled && tileWidth > 0 && tileLength > 0 &&
             uint64_t(tileWidth) * bits % 8 == 0 &&
             (sixteenBitGray ||
              (photometric != PHOTOMETRIC_SEPARATED && photometric != PHOTOMETRIC_YCBCR && bits <= 8 &&
               planar == PLANARCONFIG_CONTIG && (depth == 1 || depth == 4 || depth == 8 || depth == 24))))
        path = TReadPath::rpTiles;
    else if (compression == COMPRESSION_JPEG || tiled || photometric == PHOTOMETRIC_SEPARATED ||
             photometric == PHOTOMETRIC_YCBCR || bits > 8 || planar > PLANARCONFIG_CONTIG ||
             (depth != 1 && depth != 4 && depth != 8 && depth != 24))
        path = TReadPath::rpRgba;
    else if (IsCcitt(compression))
        path = TReadPath::rpCcitt;

    // A CCITT page is handled alike whichever of the two gray marks it bears. On the row and tile
    // paths it is inverted at the end, which matches the inverted rows that WriteImage sends out.
    if (IsCcitt(compression) && photometric == PHOTOMETRIC_MINISBLACK) photometric = PHOTOMETRIC_MINISWHITE;
    const bool gray = photometric <= PHOTOMETRIC_MINISBLACK;
    TImageFormat format = F::ifTrueColor;
    TLogPalette palette;
    bool inverted = false;
    if (photometric == PHOTOMETRIC_PALETTE && bits <= 8) {
        // Maps of 1 to 4 bits share the 16-colour format. A 1-bit map brings two entries, and
        // storeRow widens its pixels.
        format = bits < 5 ? F::ifColor16 : F::ifColor256;
        palette = ReadColorMap(tiff, bits);
    } else if (path == TReadPath::rpSixteenBit || (gray && bits == 16)) {
        // The picture keeps 8 bits of each 16-bit value.
        format = F::ifGray256;
        inverted = photometric == PHOTOMETRIC_MINISWHITE;
    } else if (gray && (bits == 1 || bits == 4 || bits == 8)) {
        // Other depths match no branch and stay ifTrueColor: a 2-bit gray page, for one, is filled
        // by the RGBA reader.
        format = bits == 1 ? F::ifBlackWhite : bits == 4 ? F::ifGray16 : F::ifGray256;
        inverted = photometric == PHOTOMETRIC_MINISWHITE;
    }
    // The RGBA reader applies Photometric 0 itself.
    if (path == TReadPath::rpRgba) inverted = false;

    // Nothing is sized by the header before the file is known to hold what it declares.
    const TTiffCompression fileCompression = CompressionFromFile(compression, t);
    CheckImageSize(width, height, format);
    const int64_t fileBytes = static_cast<int64_t>(TIFFGetSizeProc(t)(TIFFClientdata(t)));
    // With separate planes the scanline covers one sample, so the planes are counted in. An
    // uncompressed 8-bit RGB page of 100 x 50 needs 15000 bytes either way: 300 * 50 * 1 or 100 *
    // 50 * 3.
    const int64_t planes = planar == PLANARCONFIG_SEPARATE ? samplesTag : 1;
    CheckFileHolds<ETiffError>(fileBytes, FileBytesAtLeast(compression, scanline * height * planes, height),
                               CodedText(fileCompression, "picture of ") + SizeText(width, height));
    if (tiled) {
        // A tile can be larger than the picture, and the read buffer holds a whole tile, so its
        // size is checked on its own.
        const int64_t tileBytes = TIFFTileSize64(t);
        tiff.CheckError();
        CheckFileHolds<ETiffError>(fileBytes, FileBytesAtLeast(compression, tileBytes, tileLength),
                                   CodedText(fileCompression, "tile of ") + SizeText(tileWidth, tileLength));
    }
    CheckPixelCount<ETiffError>(width, height);

    // No palette is passed unless a colour map was read.
    NewImage(static_cast<int>(width), static_cast<int>(height), format, palette.Entries.empty() ? nullptr : &palette,
             ResolutionToDpi(xResolution, unit), ResolutionToDpi(yResolution, unit));
    ReadTextTags(tiff);
    // Must follow NewImage, which sets the default compression for the format.
    compression_ = fileCompression;
    uint32_t rowsPerStrip = 0;
    // A missing tag is kept as INT_MAX. The largest 32-bit value means one strip for the whole
    // page and becomes the height; anything else is held within int.
    if (!TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip))
        RowsPerStrip = INT_MAX;
    else
        RowsPerStrip = rowsPerStrip == UINT32_MAX ? static_cast<int>(height)
                                                   : static_cast<int>(std::min<uint32_t>(rowsPerStrip, INT_MAX));

    const int rows = static_cast<int>(height);
    const int columns = static_cast<int>(width);
    // count decoded pixels (n bytes) into picture row y from column x0, never past either.
    const bool expandBits = format == F::ifColor16 && bits == 1;
    // Shared by the row, tile and strip paths. When n is too small for count pixels, the rest of
    // the row stays as NewImage left it.
    auto storeRow = [&](int y, int x0, int count, const uint8_t* data, int64_t n) {
        uint8_t* row = ScanLine(y);
        if (sixteenBitGray) {
            // The high byte of each value as libtiff delivers it.
            for (int x = 0; x < count && 2 * int64_t(x) + 1 < n; ++x) {
                uint16_t v;
                // Copied out because the bytes need not be aligned for a 16-bit read. 0x1234 is
                // then stored as 0x12.
                std::memcpy(&v, data + 2 * int64_t(x), 2);
                row[x0 + x] = static_cast<uint8_t>(v >> 8);
            }
        } else if (samples >= 3) {
            for (int x = 0; x < count && int64_t(x) * samples + 2 < n; ++x) {
                const uint8_t* p = data + int64_t(x) * samples;
                if (format == F::ifTrueColor) {
                    uint8_t* q = row + 3 * int64_t(x0 + x);
                    // The file has red first and the picture blue first, so 10, 20, 30 is stored
                    // as 30, 20, 10.
                    q[0] = p[2];
                    q[1] = p[1];
                    q[2] = p[0];
                } else {
                    SetPixelRgb(x0 + x, y, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
                }
            }
        } else if (expandBits) {
            // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 5.
            for (int x = 0; x < count && (x >> 3) < n; ++x)
                PixelSetter()(row, x0 + x, (data[x >> 3] >> (7 - (x & 7))) & 1);
        } else {
            // Rows and tiles start on whole bytes here.
            const int64_t start = int64_t(x0) * depth / 8;
            // The smallest of what was decoded, what is left of the picture row and what count
            // pixels take, rounded up to whole bytes: 100 pixels of 1 bit take 13.
            const int64_t bytes = std::min({n, int64_t(RowSize()) - start, (int64_t(count) * depth + 7) / 8});
            if (bytes > 0) std::memcpy(row + start, data, static_cast<size_t>(bytes));
        }
    };

    switch (path) {
    case TReadPath::rpSixteenBit:
    case TReadPath::rpCcitt: {
        TZeroedBytes line = Buffer(scanline);
        for (int y = 0; y < rows; ++y) {
            // Rows are asked for from the top down, since compressed data decodes forwards.
            tiff.Check(TIFFReadScanline(t, line.data(), static_cast<uint32_t>(y), 0) > 0, "TIFFReadScanline");
            storeRow(y, 0, columns, line.data(), scanline);
            last = Progress(y, 0, last, rows);
        }
        break;
    }
    case TReadPath::rpTiles: {
        const int64_t tileSize = TIFFTileSize64(t);
        const int64_t tileRow = TIFFTileRowSize64(t);
        tiff.CheckError();
        TZeroedBytes tile = Buffer(tileSize);
        for (uint32_t ty = 0; ty < height; ty += tileLength) {
            for (uint32_t tx = 0; tx < width; tx += tileWidth) {
                const tmsize_t n = TIFFReadTile(t, tile.data(), tx, ty, 0, 0);
                tiff.Check(n >= 0, "TIFFReadTile");
                // The last column of tiles may overhang: at a width of 100 with tiles of 64, the
                // second one gives 36 pixels. The row loop below stops at the height in the same
                // way.
                const int count = static_cast<int>(std::min<uint32_t>(tileWidth, width - tx));
                for (uint32_t r = 0; r < tileLength && ty + r < height; ++r) {
                    const int64_t offset = int64_t(r) * tileRow;
                    // A tile that decoded short ends here, and its missing rows keep what NewImage
                    // put there.
                    if (offset >= n) break;
                    storeRow(static_cast<int>(ty + r), static_cast<int>(tx), count, tile.data() + offset,
                             std::min<int64_t>(tileRow, n - offset));
                }
            }
            last = Progress(ty, 0, last, rows);
        }
        break;
    }
    case TReadPath::rpRgba: {
        last = Progress(5, 0, last, 100);
        // The raster takes 4 bytes a pixel where a true-colour picture takes 3, so a picture that
        // passed its own size check can still be too large here.
        if (int64_t(width) * height * 4 > MaxImageBytes) throw EOutOfResources(std::string(KitMessages[MsgOutOfResources]));
        TZeroedBytes raster = Buffer(int64_t(width) * height * 4);
        last = Progress(10, 0, last, 100);
        // The last argument tells libtiff to stop at the first error instead of returning a partly
        // filled raster as a success.
        tiff.Check(TIFFReadRGBAImage(t, width, height, reinterpret_cast<uint32_t*>(raster.data()), 1) != 0,
                   "TIFFReadRGBAImage");
        last = Progress(80, 0, last, 100);
        for (int y = 0; y < rows; ++y) {
            // The raster holds the bottom row first.
            const uint32_t* source = reinterpret_cast<const uint32_t*>(raster.data()) + size_t(rows - 1 - y) * width;
            uint8_t* row = ScanLine(y);
            for (int x = 0; x < columns; ++x) {
                const uint32_t p = source[x];
                if (format == F::ifTrueColor) {
                    row[3 * x] = static_cast<uint8_t>(TIFFGetB(p));
                    row[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(p));
                    row[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(p));
                } else {
                    SetPixelRgb(x, y, TIFFGetR(p) << 16 | TIFFGetG(p) << 8 | TIFFGetB(p));
                }
            }
            // Storing the rows covers the steps from 80 to 90 percent: row 50 of 100 reports 8500
            // of 10000, or 85.
            last = Progress(80 * int64_t(rows) + 10 * int64_t(y), 0, last, 100 * int64_t(rows));
        }
        last = Progress(90, 0, last, 100);
        break;
    }
    case TReadPath::rpStrips: {
        uint32_t stripRows = 0;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &stripRows);
        // libtiff's default for a missing tag is the largest 32-bit value, which is cut to the
        // height here; 0 is treated as one strip too.
        if (stripRows == 0 || stripRows > height) stripRows = height;
        const int64_t stripSize = TIFFStripSize64(t);
        tiff.CheckError();
        TZeroedBytes strip = Buffer(stripSize);
        const uint32_t strips = TIFFNumberOfStrips(t);
        int y = 0;
        // The loop ends when the rows are filled, not when the strips run out, so a page with too
        // few strips raises instead of coming back incomplete.
        for (uint32_t s = 0; y < rows; ++s) {
            const std::string stripError = "TIFFReadEncodedStrip: Strip = " + IntToStr(s);
            if (s >= strips) throw ETiffError(stripError);
            const tmsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(stripSize));
            tiff.Check(n >= 0, stripError);
            // The last strip may be shorter: 100 rows in strips of 16 leave 4 for strip 6.
            const int count = static_cast<int>(std::min<int64_t>(stripRows, rows - y));
            for (int r = 0; r < count; ++r, ++y) {
                const int64_t offset = int64_t(r) * scanline;
                // y moves on even when a strip decoded short, so the next strip still starts on
                // its own row.
                if (offset < n) storeRow(y, 0, columns, strip.data() + offset, std::min<int64_t>(scanline, n - offset));
                last = Progress(y, 0, last, rows);
            }
        }
        break;
    }
    }

    // Done once on the finished picture, so the decoding paths above can store the file's values
    // as they come.
    if (inverted) TNegativeTransform().Apply(*this);
}

// ---- writing

void TTiffGraphic::SaveToStream(TStream& stream) {
    // Offsets in a TIFF file count from its first byte. At any other position the file is
    // therefore built in memory, with offsets from its own start, and copied over.
    if (stream.GetPosition() == 0) {
        WriteImage(stream, TTiffOpenMode::tmWrite);
        return;
    }
    TMemoryStream file;
    WriteImage(file, TTiffOpenMode::tmWrite);
    file.SaveToStream(stream);
}

void TTiffGraphic::AppendToStream(TStream& stream) {
    // An empty stream has no header to append to, so it gets a new file. Otherwise libtiff must
    // start from the header at 0 to find the last page and link the new one to it.
    if (stream.GetSize() == 0) {
        SaveToStream(stream);
        return;
    }
    stream.SetPosition(0);
    WriteImage(stream, TTiffOpenMode::tmAppend);
}

void TTiffGraphic::WriteTextTags(TTiffStream& tiff) {
    for (int i = 0; i < UserTagCount; ++i) {
        const TCustomTiffTag& tag = UserTags[static_cast<size_t>(i)];
        // A user tag marked for writing is handed over even when its text is empty, unlike the
        // named tags below, which are then left out.
        if (tag.Write) tiff.SetTextField(FirstUserTag + static_cast<uint32_t>(i), tag.Text);
    }
    for (const TTextTag& t : TextTags) {
        // Works on a copy, so the default software name and the current time reach the file
        // without changing the picture's own fields.
        std::string text = this->*t.Field;
        if (text.empty() && t.Tag == TIFFTAG_SOFTWARE) text = DefaultSoftware;
        if (text.empty() && t.Tag == TIFFTAG_DATETIME) text = FormatDateTime("yyyy:mm:dd hh:nn:ss", Now(), {});
        if (!text.empty()) tiff.SetTextField(t.Tag, text);
    }
}

void TTiffGraphic::WriteImage(TStream& stream, TTiffOpenMode mode) {
    // Checked before libtiff opens the stream, so an empty picture writes nothing.
    if (GetEmpty()) throw ENorvessaError(std::string(KitMessages[MsgGraphicEmpty]));
    int last = Progress(0, 0, 255, 100);
    TTiffStream tiff(stream, mode);
    TIFF* t = tiff.Handle();
    const TImageFormat format = ImageFormat();

    // In the order of TTiffCompression. Both kinds of Group 3 share one code and differ in the
    // options set next.
    static const uint16_t compressionTags[] = {COMPRESSION_NONE,      COMPRESSION_PACKBITS, COMPRESSION_CCITTFAX3,
                                               COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4, COMPRESSION_DEFLATE,
                                               COMPRESSION_JPEG};
    // Must come before the Group 3 options and the JPEG quality: libtiff knows those tags once
    // their codec has been chosen.
    tiff.SetIntField(TIFFTAG_COMPRESSION, compressionTags[static_cast<size_t>(compression_)]);
    if (compression_ == C::tcCcittGroup3_1D) tiff.SetIntField(TIFFTAG_GROUP3OPTIONS, 0);
    if (compression_ == C::tcCcittGroup3_2D) tiff.SetIntField(TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    // JPEG codes blocks of 8 rows, so its strips have that height and RowsPerStrip is not used.
    const int rowsPerStrip = compression_ == C::tcJpeg ? 8 : RowsPerStrip;
    // With 0 or less the tag is not set, and libtiff picks the strip height.
    if (rowsPerStrip > 0) tiff.SetIntField(TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip));
    // Quality 0 would become libjpeg's quality 1.
    if (compression_ == C::tcJpeg && JpegQuality > 0)
        tiff.SetIntField(TIFFTAG_JPEGQUALITY, static_cast<uint32_t>(std::min(JpegQuality, 100)));
    tiff.SetIntField(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    WriteTextTags(tiff);
    tiff.SetIntField(TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    tiff.SetFloatField(TIFFTAG_XRESOLUTION, GetXDpi());
    tiff.SetFloatField(TIFFTAG_YRESOLUTION, GetYDpi());
    tiff.SetIntField(TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(GetWidth()));
    tiff.SetIntField(TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(GetHeight()));

    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    // Two colours other than black, white: white, black is white-is-zero as it stands,
    // any other pair a colour map.
    const bool blackWhite = format == F::ifBlackWhite && IsBlackWhitePalette(LogPalette());
    // This pair needs no inverted rows: index 0 is white in memory and in a white-is-zero file
    // alike.
    const bool whiteBlack = format == F::ifBlackWhite && LogPalette().Entries == WhiteBlack;
    switch (format) {
    case F::ifBlackWhite:
        // A pair such as red and white becomes a 1-bit page with a two-entry map, which ReadImage
        // brings back as ifColor16.
        bits = 1;
        // CCITT pages of black, white are written white-is-zero, their rows inverted.
        if (whiteBlack || (blackWhite && IsCcitt(compression_))) photometric = PHOTOMETRIC_MINISWHITE;
        else if (!blackWhite) photometric = PHOTOMETRIC_PALETTE;
        break;
    case F::ifGray16: bits = 4; break;
    case F::ifGray256: break;
    case F::ifColor16: bits = 4; photometric = PHOTOMETRIC_PALETTE; break;
    case F::ifColor256: photometric = PHOTOMETRIC_PALETTE; break;
    case F::ifTrueColor: samples = 3; photometric = PHOTOMETRIC_RGB; break;
    // Written as black-is-zero gray; ReadImage brings such a page back as ifGray256.
    case F::if16Bit: bits = 16; break;
    }
    tiff.SetIntField(TIFFTAG_BITSPERSAMPLE, bits);
    tiff.SetIntField(TIFFTAG_SAMPLESPERPIXEL, samples);
    tiff.SetIntField(TIFFTAG_PHOTOMETRIC, photometric);
    if (photometric == PHOTOMETRIC_PALETTE) {
        // v * 257 spans the 16-bit range: 255 becomes 65535.
        const size_t count = size_t(1) << bits;
        // libtiff takes 1 << bits values from each array, 16 for 4 bits, whatever the palette
        // holds. Entries the palette lacks stay 0, which is black.
        std::vector<uint16_t> red(count), green(count), blue(count);
        const std::vector<TPaletteEntry>& entries = LogPalette().Entries;
        for (size_t i = 0; i < count && i < entries.size(); ++i) {
            red[i] = static_cast<uint16_t>(entries[i].Red * 257);
            green[i] = static_cast<uint16_t>(entries[i].Green * 257);
            blue[i] = static_cast<uint16_t>(entries[i].Blue * 257);
        }
        tiff.Check(TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()) != 0, "TIFFSetColormap");
    }

    const int rows = GetHeight();
    const int columns = GetWidth();
    const int64_t scanline = TIFFScanlineSize64(t);
    tiff.CheckError();
    // libtiff may change the rows it encodes: each goes through a copy.
    TZeroedBytes line = Buffer(std::max<int64_t>(scanline, RowSize()));
    // Pairs with the white-is-zero mark chosen above: both must change together, or the page comes
    // out as a negative.
    const bool invert = blackWhite && IsCcitt(compression_);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = ScanLine(y);
        std::memcpy(line.data(), row, static_cast<size_t>(RowSize()));
        if (invert)
            for (size_t i = 0; i < line.size(); ++i) line.data()[i] = static_cast<uint8_t>(~line.data()[i]);
        // Undoes the blue-first order of the picture, as TIFF wants red first. The swap is made in
        // the copy, so the picture keeps its pixels.
        if (format == F::ifTrueColor)
            for (int x = 0; x < columns; ++x) std::swap(line.data()[3 * size_t(x)], line.data()[3 * size_t(x) + 2]);
        // The last argument, the sample plane, is 0 because the page was declared contiguous.
        tiff.Check(TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) > 0, "TIFFWriteScanLine");
        last = Progress(y, 0, last, rows);
    }
    // libtiff writes out the page's directory on closing, so the stream holds no complete file
    // before this.
    tiff.Close();
    Progress(100, 0, last, 100);
}

} // namespace vistrel
