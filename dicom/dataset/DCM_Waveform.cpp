/*
 * Builds a waveform object by reading the first Waveform Sequence item once, in the constructor.
 * Numbers and texts are copied out, but the sample bytes are only pointed at, so the attribute
 * list has to outlive the object's use of them. A maker stored in the object factory creates the
 * object from a given list.
 */
#include "dicom/dataset/DCM_Waveform.h"

#include <algorithm>
#include <limits>

#include "dicom/dataset/DicomAttributes.h"

namespace vistrel {

namespace {

double FloatOf(TDicomAttributes& list, uint16_t group, uint16_t element, double absent) {
    TDicomAttribute* a = list.Find(group, element);
    return a && a->GetCount() > 0 ? a->GetAsFloat(0) : absent;
}

// Exists for its initialiser: the comma expression runs the registration during static
// initialisation.
const bool Registered = (RegisterDicomWaveFormMaker(), true);

} // namespace

TDicomWaveForm::TDicomWaveForm(TDicomAttributes* attributes) {
    if (!attributes) return;
    TDicomAttributes* wave = attributes->FirstItem(0x5400, 0x0100);
    if (!wave) return;
    NumberOfSamples = wave->GetInteger(0x003A, 0x0010);
    // This is the count the data set states; Channels is filled from the definitions, so its size
    // can differ.
    NumberOfChannels = wave->GetInteger(0x003A, 0x0005);
    SamplingFrequency = FloatOf(*wave, 0x003A, 0x001A, 0);
    if (TDicomAttribute* definitions = wave->Find(0x003A, 0x0200)) {
        for (int i = 0; i < definitions->GetCount(); ++i) {
            TDicomAttributes* item = definitions->GetItem(i);
            if (!item) continue;
            TDicomWaveformChannel& channel = AddChannel();
            // absent values read 0; an absent correction factor stays 1
            channel.Baseline = FloatOf(*item, 0x003A, 0x0213, 0);
            // Only a missing element keeps the factor 1; an element present without a value sets
            // 0.
            if (item->Find(0x003A, 0x0212)) channel.SensitivityCorrectionFactor = FloatOf(*item, 0x003A, 0x0212, 0);
            channel.TimeSkew = FloatOf(*item, 0x003A, 0x0214, 0);
            if (TDicomAttributes* units = item->FirstItem(0x003A, 0x0211))
                channel.UnitsCodeValue = units->GetString(0x0008, 0x0100);
            if (TDicomAttributes* source = item->FirstItem(0x003A, 0x0208))
                channel.SourceCodeMeaning = source->GetString(0x0008, 0x0104);
        }
    }
    BitsAllocatedText = wave->GetString(0x5400, 0x1004);
    BitsAllocated = wave->GetInteger(0x5400, 0x1004);
    TDicomAttribute* data = wave->Find(0x5400, 0x1010);
    TOBStream* bytes = data ? data->GetStream(0) : nullptr;
    if (bytes && bytes->GetSize() > 0) {
        WaveformData = bytes->Memory();
        // The size field has 32 bits, so a longer stream is cut to the limit: 3,000,000,000 bytes
        // are reported as 2,147,483,647.
        WaveformDataSize = static_cast<int32_t>(
            std::min<int64_t>(bytes->GetSize(), std::numeric_limits<int32_t>::max()));
    }
}

TDicomWaveForm::~TDicomWaveForm() = default;

TDicomWaveformChannel& TDicomWaveForm::AddChannel() {
    // Channels are held by pointer, so a returned reference stays valid when the vector grows.
    Channels.push_back(std::make_unique<TDicomWaveformChannel>());
    return *Channels.back();
}

void RegisterDicomWaveFormMaker() {
    (void)Registered;
    // Assigning replaces the earlier maker with an equal one, so repeated calls do no harm.
    DicomObjectFactory().CreateWaveForm = [](TDicomAttributes& source) -> std::unique_ptr<TDicomWaveFormObject> {
        return std::make_unique<TDicomWaveForm>(&source);
    };
}

} // namespace vistrel
