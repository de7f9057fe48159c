#pragma once
// DCX pictures: a table of up to 1023 page offsets behind a magic word, each page a PCX
// picture. The class reads any page and writes or appends pages itself.
#include "dicom/pictures/PlmPcxGr.h"

namespace vistrel {

VISTREL_EXCEPTION(EDcxError, ENorvessaError);

class TDcxGraphic : public TPcxGraphic {
public:
    static constexpr uint32_t Magic = 987654321;
    static constexpr int TableEntries = 1024;
    static constexpr int HeaderSize = 4 + 4 * TableEntries;

    TDcxGraphic() = default;

    std::string ClassName() const override { return "TDcxGraphic"; }

    // The first word is the magic; the stream returns to where it was.
    bool IsValidFormat(TStream& stream) override;
    // Reads the word at the stream's position: "The DCX file header is not valid" when
    // it is not the magic.
    static void CheckHeader(TStream& stream);
    // The table's entries before its first 0.
    int GetImageCount(TStream& stream) override;
    // Page imageNumber (1-based), read as PCX.
    void LoadImageFromStream(TStream& stream, int imageNumber) override;
    // Copies page n of source, positioned behind the magic, into dest. Offsets count from
    // source's first byte; the page's entries must rise, and its end (the next entry, or
    // the stream's size after the last page) lie within the stream.
    static void ExtractPage(TStream& source, TStream& dest, int n);
    // A table of one page, then the page.
    void SaveToStream(TStream& stream) override;
    // One more page behind the others ("The DCX file header is full" after 1023); an
    // empty stream is saved to.
    void AppendToStream(TStream& stream) override;

protected:
    std::unique_ptr<TDibGraphic> NewInstance() const override;

private:
    // Enters the stream's size as the next page's offset.
    static void AddPageOffset(TStream& stream);
};

// Registers TDcxGraphic for DCX; once, later calls change nothing.
void RegisterDcxGraphic();

} // namespace vistrel
