#pragma once
// Truevision Targa pictures through the Targa codec: colour-mapped, true-colour and
// gray files read (always one picture), 8-bit palette and true-colour pictures written.
#include "dicom/pictures/GbmBridge.h"

namespace vistrel {

VISTREL_EXCEPTION(ETgaError, ENorvessaError);

class TTgaGraphic : public TDibGraphic {
public:
    TTgaGraphic() = default;

    std::string ClassName() const override { return "TTgaGraphic"; }

    // The 18-byte header: type 1 or 9 with depth 8 and 24-bit map entries, type 2 or 10
    // with depth 16, 24 or 32, type 3 or 11 with depth 8; the stream returns to where
    // it was.
    bool IsValidFormat(TStream& stream) override;
    // The picture from the stream's position (pages are not looked for).
    void LoadFromStream(TStream& stream) override;
    // ifGray256 and ifColor256 as 8 bits with a palette, ifTrueColor as 24; any other
    // format raises ETgaError "TARGA image must be true color or 8 bit with palette".
    void SaveToStream(TStream& stream) override;

protected:
    std::unique_ptr<TDibGraphic> NewInstance() const override;
};

// Registers TTgaGraphic for TGA, VST and AFI; once, later calls change nothing.
void RegisterTgaGraphic();

} // namespace vistrel
