#pragma once
// Netpbm pictures without an outside library: the six forms P1 to P6 (bitmap, graymap
// and pixmap, as text or raw bytes), read through a 4096-byte buffer and written through
// another.
#include <string>

#include "dicom/pictures/PlmDiGrph.h"

namespace vistrel {

// The creator's web address written after "# Created By " in every Netpbm file the
// library writes; the program sets its own.
std::string& PpmCreatorAddress();

class TPpmGraphic : public TDibGraphic {
public:
    TPpmGraphic() = default;

    std::string ClassName() const override { return "TPpmGraphic"; }

    // "P" and a digit 1 to 6; the stream returns to where it was.
    bool IsValidFormat(TStream& stream) override;
    // P1/P4 as ifBlackWhite, P2/P5 as ifGray256, P3/P6 as ifTrueColor, samples scaled
    // from the file's maximum value to 0..255. Sets Raw to the form read.
    // "Not a valid PPM file" for a wrong magic, a bad header or a stream that ends early.
    void LoadImageFromStream(TStream& stream, int imageNumber) override;
    // ifBlackWhite as P1/P4, the gray formats as P2/P5, every other format by its
    // colours as P3/P6; maximum value 255.
    void SaveToStream(TStream& stream) override;

    bool Raw = false;  // write P4, P5, P6 instead of P1, P2, P3

protected:
    std::unique_ptr<TDibGraphic> NewInstance() const override;
};

// Registers TPpmGraphic for PPM, PGM and PBM; once, later calls change nothing.
void RegisterPpmGraphic();

} // namespace vistrel
