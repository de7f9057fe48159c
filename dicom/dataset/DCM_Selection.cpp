/*
 * Small display helpers that work on what they are handed and keep no state between calls.
 */
#include "dicom/dataset/DCM_Selection.h"

#include "dicom/dataset/DCM_Image.h"
#include "platform/graphics/DCM32.h"

namespace vistrel {

TDicomImage* ImageOf(TDicomAttributes* attributes) {
    return attributes ? static_cast<TDicomImage*>(attributes->FindImageObject()) : nullptr;
}

bool IsKeyImage(TDicomAttributes* attributes) { return attributes && attributes->HasSelectedImage(); }

void AutoGridSize(int count, int& rows, int& columns) {
    rows = 1;
    columns = 1;
    // Rows grow first, then columns catch up: 5 images go 1x1, 2x1, 2x2, 3x2. The product is taken
    // in 64 bits so that it cannot overflow int.
    while (int64_t(rows) * columns < count) {
        if (columns < rows)
            ++columns;
        else
            ++rows;
    }
}

void BitmapHistogram(const TPlmBitmap32& bitmap, TBitmapHistogram& histogram) {
    histogram.fill({});
    for (int y = 0; y < bitmap.Height(); ++y) {
        const TColor32* line = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const unsigned r = RedComponent(line[x]), g = GreenComponent(line[x]), b = BlueComponent(line[x]);
            ++histogram[r].Red;
            ++histogram[g].Green;
            ++histogram[b].Blue;
            // The weights add up to 99, so white lands in entry 252 and the index stays inside the
            // table.
            ++histogram[(21 * r + 71 * g + 7 * b) / 100].Gray;
        }
    }
}

} // namespace vistrel
