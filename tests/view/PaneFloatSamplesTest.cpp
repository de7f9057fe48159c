// Paging a pane through a float-mode series while the modality values of only one
// slice are kept: a slice whose values were dropped paints again what it painted
// first, and a window set on it paints what a pane paints that keeps every slice's
// values (oracle: the same pane with the default budget).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomFloatSamples.h"
#include "dicom/view/CustomDicomImage.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

struct TSeries {
    TSeries() {
        for (int i = 0; i < 6; ++i)
            if (TDicomDataset* d = List.AddFromFile(test::PydicomTestFiles() + (i % 2 ? "MR_small.dcm" : "CT_small.dcm")))
                if (TDicomImage* image = d->Attributes->ImageData<TDicomImage>()) image->MagnificationType = mftCUBIC;
        Pane.SetBounds(0, 0, 300, 300);
        Pane.SetDicomDatasets(&List);
    }
    std::vector<TColor32> Show(int index) {
        Pane.SetDatasetIndex(index);
        return Paint();
    }
    std::vector<TColor32> Paint() {
        Pane.RefreshImage();
        const TPlmBitmap32& b = Pane.PaintWindow();
        return {b.Bits(), b.Bits() + int64_t(b.Width()) * b.Height()};
    }
    TDicomDatasets List;
    TDicomView Pane;
};

TEST(PaneFloatSamples, PagingBackAfterTheValuesWereDroppedPaintsTheSame) {
    const int64_t saved = FloatSamplesBudget();
    std::vector<TColor32> windowed;
    {
        TSeries kept;
        ASSERT_EQ(kept.List.GetCount(), 6);
        kept.Show(0);
        kept.Pane.SetWindow(400, 40);
        windowed = kept.Paint();
    }
    SetFloatSamplesBudget(128 * 128 * 4);
    {
        TSeries paged;
        std::vector<std::vector<TColor32>> first;
        for (int i = 0; i < 6; ++i) first.push_back(paged.Show(i));
        EXPECT_LE(FloatSamplesKeptFrames(), 2);
        for (int i = 5; i >= 0; --i) EXPECT_EQ(paged.Show(i), first[size_t(i)]) << "slice " << i;
        paged.Show(2);  // slice 0's values go again
        paged.Show(0);
        paged.Pane.SetWindow(400, 40);
        EXPECT_EQ(paged.Paint(), windowed);
        EXPECT_NE(windowed, first[0]);
    }
    SetFloatSamplesBudget(saved);
}

} // namespace
