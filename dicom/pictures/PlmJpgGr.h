#pragma once
// JFIF pictures (8-bit baseline or progressive JPEG) through libjpeg: reads gray
// files as ifGray256 and colour files as ifTrueColor, writes those two formats.
#include "dicom/pictures/PlmDiGrph.h"

namespace vistrel {

VISTREL_EXCEPTION(EJpegError, ENorvessaError);

class TJpegGraphic : public TDibGraphic {
public:
    TJpegGraphic() = default;

    std::string ClassName() const override { return "TJpegGraphic"; }

    // A JFIF APP0 segment first; the stream returns to where it was.
    bool IsValidFormat(TStream& stream) override;
    // Decodes the stream at its position (a JFIF stream holds one picture).
    void LoadImageFromStream(TStream& stream, int imageNumber) override;
    // Encodes the picture at the stream's position, density in dots per inch.
    void SaveToStream(TStream& stream) override;

    uint8_t Quality = 80;  // 0..100, baseline quantisation tables
    bool Progressive = false;
    bool OptimizeCoding = false;

protected:
    std::unique_ptr<TDibGraphic> NewInstance() const override;
};

// Registers TJpegGraphic for JPG and JPEG; once, later calls change nothing.
void RegisterJpegGraphic();

} // namespace vistrel
