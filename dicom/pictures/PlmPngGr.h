#pragma once
// PNG pictures through libpng: every colour type and bit depth read into the nearest
// TImageFormat (alpha composited on a background, gamma corrected, density from pHYs),
// and the palette, gray and true-colour formats written with gAMA, pHYs and, when asked,
// bKGD, tRNS and Adam7 interlacing.
#include "dicom/pictures/PlmDiGrph.h"

namespace vistrel {

VISTREL_EXCEPTION(EPNGError, ENorvessaError);

// Set: libpng's warnings are not shown (they show as "PNG Error" warning boxes).
bool& SuppressPngWarnings();

class TPngGraphic : public TDibGraphic {
public:
    TPngGraphic() = default;

    std::string ClassName() const override { return "TPngGraphic"; }

    // The 8 signature bytes; the stream returns to where it was.
    bool IsValidFormat(TStream& stream) override;
    void LoadImageFromStream(TStream& stream, int imageNumber) override;
    void SaveToStream(TStream& stream) override;

    double Gamma = 0.5;                // written as gAMA; on read the file's (0.5 without one)
    uint32_t BackgroundColor = 0;      // red * 65536 + green * 256 + blue
    bool UseBackgroundColor = false;   // composite on BackgroundColor even with a bKGD
    uint8_t CompressionLevel = 1;      // zlib level 1, 5 or 9 by index 0, 1, 2
    bool Interlaced = true;
    bool WriteBackground = false;      // write BackgroundColor as bKGD
    bool Transparent = false;          // write TransparentColor as tRNS
    uint32_t TransparentColor = 0;

protected:
    std::unique_ptr<TDibGraphic> NewInstance() const override;
};

// Registers TPngGraphic for PNG; once, later calls change nothing.
void RegisterPngGraphic();

} // namespace vistrel
