#pragma once
// ZSoft PC Paintbrush pictures through the PCX codec, with the resolution the header
// carries in its words at offsets 12 and 14.
#include "dicom/pictures/GbmBridge.h"

namespace vistrel {

class TPcxGraphic : public TDibGraphic {
public:
    TPcxGraphic() = default;

    std::string ClassName() const override { return "TPcxGraphic"; }

    // The 128-byte header: byte 0 = 10, version 0 or 2 to 5, encoding 1, 1, 2, 4 or 8
    // bits per pixel; the stream returns to where it was.
    bool IsValidFormat(TStream& stream) override;
    // The picture from the stream's position; DPI from the header's words.
    void LoadImageFromStream(TStream& stream, int imageNumber) override;
    // At the stream's position, the picture's DPI in the header's words; the stream
    // ends up behind the file.
    void SaveToStream(TStream& stream) override;

protected:
    std::unique_ptr<TDibGraphic> NewInstance() const override;
};

// Registers TPcxGraphic for PCX and PCC; once, later calls change nothing.
void RegisterPcxGraphic();

} // namespace vistrel
