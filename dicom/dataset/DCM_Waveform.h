#pragma once
// The waveform object of an attribute list, read from item 0 of the Waveform
// Sequence (5400,0100): sample and channel counts, the channel definitions and
// a view of the Waveform Data bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DicomObjectFactory.h"

namespace vistrel {

class TDicomAttributes;

struct TDicomWaveformChannel {
    double Baseline = 0;                      // (003A,0213)
    double SensitivityCorrectionFactor = 1.0;  // (003A,0212)
    double TimeSkew = 0;                      // (003A,0214)
    std::string UnitsCodeValue;     // (0008,0100) of item 0 of (003A,0211)
    std::string SourceCodeMeaning;  // (0008,0104) of item 0 of (003A,0208)
};

class TDicomWaveForm : public TDicomWaveFormObject {
public:
    // An absent list or an absent or empty Waveform Sequence leaves it empty.
    explicit TDicomWaveForm(TDicomAttributes* attributes);
    ~TDicomWaveForm() override;
    TDicomWaveForm(const TDicomWaveForm&) = delete;
    TDicomWaveForm& operator=(const TDicomWaveForm&) = delete;

    TDicomWaveformChannel& AddChannel();
    void ClearChannels() { Channels.clear(); }

    std::vector<std::unique_ptr<TDicomWaveformChannel>> Channels;
    // Borrowed from the (5400,1010) element of the list; valid while it is.
    const uint8_t* WaveformData = nullptr;
    int32_t WaveformDataSize = 0;
    int32_t NumberOfSamples = 0;   // (003A,0010)
    int32_t NumberOfChannels = 0;  // (003A,0005)
    double SamplingFrequency = 0;  // (003A,001A)
    std::string BitsAllocatedText;  // (5400,1004)
    int32_t BitsAllocated = 0;
};

// Registers the waveform maker with the attribute lists (done at start by this
// unit; callable again by a program that names nothing of this unit).
void RegisterDicomWaveFormMaker();

} // namespace vistrel
