/*
 * Builds small TDicomDataset objects in memory from a few series-level fields, runs the Python
 * oracle scripts, and turns a list's callbacks into text lines a test can compare. Both
 * MakeDataset overloads end in the one taking a TDatasetSpec, which writes the attributes and, if
 * frames are asked for, the image description and its pixels. TEventLog puts lambdas into a
 * TDicomDatasets that capture the log's own address, so the log must not move or die while the
 * list can still raise events.
 */
#pragma once
// Data sets made in memory for the data-set list tests, and a recorder of
// the list's events.
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dictionary/DCM_UID.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

// An empty SeriesUID or SOPInstanceUID leaves that attribute out altogether instead of writing an
// empty text; SeriesNumber is written even when it is 0.
struct TDatasetSpec {
    std::string SeriesUID;
    int SeriesNumber = 0;
    std::string Modality = "CT";
    int Frames = 1;  // 0: no pixel data
    bool KeyImage = false;
    std::string SOPInstanceUID;
};

// Declared ahead of its definition because the convenience overload below already calls it.
inline std::unique_ptr<TDicomDataset> MakeDataset(const TDatasetSpec& specifier);

inline std::unique_ptr<TDicomDataset> MakeDataset(const std::string& seriesUID, int seriesNumber,
                                                  const std::string& modality = "CT", int frames = 1,
                                                  bool keyImage = false) {
    TDatasetSpec specifier;
    specifier.SeriesUID = seriesUID;
    specifier.SeriesNumber = seriesNumber;
    specifier.Modality = modality;
    specifier.Frames = frames;
    specifier.KeyImage = keyImage;
    return MakeDataset(specifier);
}

inline std::unique_ptr<TDicomDataset> MakeDataset(const TDatasetSpec& specifier) {
    auto d = std::make_unique<TDicomDataset>();
    TDicomAttributes& a = *d->Attributes;
    if (!specifier.SeriesUID.empty()) a.SetString(0x0020, 0x000E, specifier.SeriesUID);
    a.SetInteger(0x0020, 0x0011, specifier.SeriesNumber);
    a.SetString(0x0008, 0x0060, specifier.Modality);
    if (!specifier.SOPInstanceUID.empty()) a.SetString(0x0008, 0x0018, specifier.SOPInstanceUID);
    if (specifier.KeyImage) a.SetInteger(0x2809, 0x001D, 1);
    if (specifier.Frames > 0) {
        // 4 rows of 4 columns at 8 bits make the 16 bytes each frame below is given; change these
        // together.
        a.SetInteger(0x0028, 0x0010, 4);
        a.SetInteger(0x0028, 0x0011, 4);
        a.SetInteger(0x0028, 0x0100, 8);
        a.SetInteger(0x0028, 0x0101, 8);
        a.SetInteger(0x0028, 0x0002, 1);
        a.SetString(0x0028, 0x0004, "MONOCHROME2");
        // A single frame carries no frame count.
        if (specifier.Frames > 1) a.SetInteger(0x0028, 0x0008, specifier.Frames);
        TDicomAttribute* pixels = a.FindOrAdd(0x7FE0, 0x0010);
        // Frame i is filled with the byte i, so frames can be told apart up to 256 of them.
        for (int i = 0; i < specifier.Frames; ++i)
            pixels->AddValue(std::make_unique<TDicomImageData>(tsEL, std::vector<uint8_t>(16, uint8_t(i))));
    }
    return d;
}

// An oracle script of this folder run with args.
inline CommandResult RunOracleScript(const std::string& script, const std::vector<std::string>& args) {
    return RunPython(SourcePath("tests/dataset/" + script), args);
}

// Every event of a list as a line of text.
struct TEventLog {
    std::vector<std::string> Lines;
    void Attach(TDicomDatasets& list) {
        list.OnDatasetChange = [this](TObject*) { Lines.push_back("change"); };
        list.OnAddDataset = [this](TObject*, TDicomDataset* d) {
            Lines.push_back("add " + d->Attributes->GetString(0x0020, 0x000E));
        };
        list.OnModilityChange = [this](TObject*, const std::string& m) { Lines.push_back("modality " + m); };
    }
};

} // namespace vistrel::test
