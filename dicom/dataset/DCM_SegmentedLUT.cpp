/*
 * Walks the source as words, one segment per pass: the first word picks the segment kind, then its
 * data fill the table until the source or the target runs out.
 */
#include "dicom/dataset/DCM_SegmentedLUT.h"

namespace vistrel {

void ExpandSegmentedLUT(const uint8_t* source, int64_t byteCount, uint8_t* target, int64_t targetSize) {
    const int64_t n = byteCount / 2;
    auto word = [&](int64_t i) -> int { return i < n ? source[2 * i] | source[2 * i + 1] << 8 : 0; };
    int64_t i = 0;
    int64_t k = 0;
    while (i < n && k < targetSize) {
        switch (word(i)) {
        case 0: {
            const int64_t length = word(i + 1);
            for (int64_t j = 0; j < length && i + 2 + j < n && k < targetSize; ++j)
                target[k++] = static_cast<uint8_t>(word(i + 2 + j));
            i += 2 + length;
            break;
        }
        case 1: {
            const int64_t length = word(i + 1);
            const int64_t y = word(i + 2);
            const int64_t y0 = k > 0 ? target[k - 1] : 0;
            // Starting at 1 skips the value already stored: from 10 to 20 in 5 steps gives 12, 14,
            // 16, 18, 20. A length of 0 never reaches the division.
            for (int64_t j = 1; j <= length && k < targetSize; ++j)
                target[k++] = static_cast<uint8_t>(y0 + (j * (y - y0)) / length);
            i += 3;
            break;
        }
        case 2: i += 4; break;
        default: i += 1; break;
        }
    }
}

} // namespace vistrel
