#pragma once
// TIFF pictures through libtiff: one page per directory, the nine standard ASCII tags and
// twenty private ASCII tags ("UserTag1" to "UserTag20", tags 40000 to 40019). Reading
// picks CCITT scanlines, strips, 16-bit gray or libtiff's RGBA reader.
#include <array>
#include <climits>
#include <string>

#include "dicom/pictures/PlmDiGrph.h"
#include "dicom/pictures/TiffStream.h"

namespace vistrel {

enum class TTiffCompression : uint8_t {
    tcNone,
    tcPackbits,
    tcCcittGroup3_1D,
    tcCcittGroup3_2D,
    tcCcittGroup4,
    tcZLib,
    tcJpeg,
};

// "None", "Packbits", "CCITT Group 3, 1D", "CCITT Group 3, 2D", "CCITT Group 4", "ZLib", "JPEG".
std::string TiffCompressionName(TTiffCompression compression);
// The compressions a picture of format may be written with (if16Bit: all).
bool TiffCompressionAllowed(TImageFormat format, TTiffCompression compression);

// One private ASCII tag: whether it is taken when reading and written when saving.
struct TCustomTiffTag {
    bool Read = false;
    bool Write = false;
    std::string Text;
};

class TTiffGraphic : public TDibGraphic {
public:
    TTiffGraphic();

    std::string ClassName() const override { return "TTiffGraphic"; }

    // As the base; from another TIFF picture also RowsPerStrip.
    void Assign(const TGraphic* source) override;
    using TDibGraphic::Assign;
    // After the base: tcCcittGroup4 for ifBlackWhite, tcPackbits for the other formats.
    void NewImage(int width, int height, TImageFormat format, const TLogPalette* palette, int xDpi,
                  int yDpi) override;

    TTiffCompression Compression() const { return compression_; }
    // "%s compression not supported with %s images" outside the allowed table.
    void SetCompression(TTiffCompression value);

    // "II*\0" or "MM\0*"; the stream returns to where it was.
    bool IsValidFormat(TStream& stream) override;
    // The directories of the stream.
    int GetImageCount(TStream& stream) override;
    // Directory imageNumber (1-based) of the stream.
    void LoadImageFromStream(TStream& stream, int imageNumber) override;
    void SaveToStream(TStream& stream) override;
    // One more directory at the end of a TIFF stream; an empty stream is saved to.
    void AppendToStream(TStream& stream) override;

    // RowsPerStrip (278) written when above 0; MaxInt when a file has none.
    int RowsPerStrip = INT_MAX;
    // Quality of JPEG-compressed files; 0 leaves libtiff's default.
    int JpegQuality = 0;
    std::array<TCustomTiffTag, UserTagCount> UserTags;
    std::string DocumentName;
    std::string ImageDescription;
    std::string Make;
    std::string Model;
    std::string PageName;
    std::string Software;  // "Norvessa Library" when empty on write
    std::string DateTime;  // now, as "yyyy:mm:dd hh:nn:ss", when empty on write
    std::string Artist;
    std::string HostComputer;

protected:
    std::unique_ptr<TDibGraphic> NewInstance() const override;

private:
    void ReadImage(TTiffStream& tiff, int imageNumber);
    void WriteImage(TStream& stream, TTiffOpenMode mode);
    void ReadTextTags(TTiffStream& tiff);
    void WriteTextTags(TTiffStream& tiff);

    TTiffCompression compression_ = TTiffCompression::tcPackbits;
};

// Registers TTiffGraphic for TIF and TIFF and installs the tag extender; once.
void RegisterTiffGraphic();

} // namespace vistrel
