// Waveform reading. Oracle: waveform_oracle.py prints pydicom's reading of
// item 0 of the Waveform Sequence of pydicom's waveform_ecg.dcm and of a
// pydicom edit of it (distinct channel values, a channel without correction
// factor, one without source, one without units). Hand-made lists cover the
// empty and inconsistent cases.
#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>

#include "dicom/dataset/DCM_Waveform.h"
#include "tests/dataset/DatasetsTestSupport.h"

namespace vistrel::test {
namespace {

std::string Field(const std::string& s) { return s.empty() ? "-" : s; }
std::string Underscored(std::string s) {
    for (char& c : s)
        if (c == ' ') c = '_';
    return s;
}

// The library's reading in the oracle's form.
std::string Describe(TDicomWaveForm& w) {
    std::ostringstream out;
    out.precision(17);
    out << "samples " << w.NumberOfSamples << "\nchannels " << w.NumberOfChannels << "\nfrequency "
        << w.SamplingFrequency << "\nbits " << w.BitsAllocated << "\n";
    for (size_t i = 0; i < w.Channels.size(); ++i) {
        const TDicomWaveformChannel& c = *w.Channels[i];
        out << "channel " << i << " " << c.Baseline << " " << c.SensitivityCorrectionFactor << " " << c.TimeSkew
            << " " << Field(Underscored(c.UnitsCodeValue)) << " " << Field(Underscored(c.SourceCodeMeaning)) << "\n";
    }
    const uLong crc = crc32(0, w.WaveformData, uInt(w.WaveformDataSize));
    out << "data " << w.WaveformDataSize << " " << crc << "\n";
    return out.str();
}

// The oracle's text with Python's float reprs as plain numbers and "absent"
// factors as the default 1.
std::string Normalise(const std::string& oracle) {
    std::istringstream in(oracle);
    std::ostringstream out;
    out.precision(17);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        out << key;
        std::string w;
        int index = 0;
        while (words >> w) {
            const bool number = key == "frequency" || (key == "channel" && index >= 1 && index <= 3);
            if (key == "channel" && index == 2 && w == "absent") w = "1";
            if (number)
                out << " " << std::stod(w);
            else
                out << " " << w;
            ++index;
        }
        out << "\n";
    }
    return out.str();
}

TEST(WaveformOracle, PydicomFileAndEdit) {
    TempFolder dir;
    const std::string original = PydicomTestFiles() + "waveform_ecg.dcm";
    const std::string edited = dir / "edited.dcm";
    ASSERT_EQ(RunOracleScript("waveform_oracle.py", {"make", original, edited}).ExitCode, 0);
    for (const std::string& file : {original, edited}) {
        const CommandResult oracle = RunOracleScript("waveform_oracle.py", {file});
        ASSERT_EQ(oracle.ExitCode, 0);
        const std::string expected = Normalise(oracle.Output);
        TDicomDataset d;
        d.LoadFromFile(file);
        TDicomWaveForm* w = d.Attributes->WaveForm<TDicomWaveForm>();
        ASSERT_NE(w, nullptr) << file;
        EXPECT_EQ(Describe(*w), expected) << file;
        EXPECT_EQ(w->BitsAllocatedText, "16");
        EXPECT_EQ(d.Attributes->WaveForm<TDicomWaveForm>(), w) << "made once";
    }
}

std::unique_ptr<TDicomAttributes> Item() { return std::make_unique<TDicomAttributes>(); }

TDicomAttributes* AddItem(TDicomAttributes& owner, uint16_t group, uint16_t element) {
    TDicomAttribute* sq = owner.FindOrAdd(group, element);
    sq->AddValue(Item());
    return sq->GetItem(sq->GetCount() - 1);
}

TEST(WaveformLists, EmptyAndInconsistentWaveforms) {
    // no list, no sequence, an empty sequence: nothing read
    TDicomWaveForm none(nullptr);
    EXPECT_TRUE(none.Channels.empty());
    EXPECT_EQ(none.WaveformData, nullptr);
    TDicomAttributes plain;
    EXPECT_EQ(plain.WaveForm<TDicomWaveForm>(), nullptr);
    TDicomAttributes emptySequence;
    emptySequence.FindOrAdd(0x5400, 0x0100);
    TDicomWaveForm empty(&emptySequence);
    EXPECT_EQ(empty.NumberOfSamples, 0);
    EXPECT_EQ(empty.WaveformDataSize, 0);

    // counts that do not match the data or the channel items; no channel
    // definitions: the values as they stand and the data still taken
    TDicomAttributes list;
    TDicomAttributes* wave = AddItem(list, 0x5400, 0x0100);
    wave->SetInteger(0x003A, 0x0005, 12);
    wave->SetInteger(0x003A, 0x0010, 100000);
    wave->SetString(0x003A, 0x001A, "250");
    wave->SetInteger(0x5400, 0x1004, 16);
    auto bytes = std::make_unique<TOBStream>();
    bytes->SetSize(6);
    wave->FindOrAdd(0x5400, 0x1010)->AddValue(std::move(bytes));
    TDicomWaveForm w(&list);
    EXPECT_EQ(w.NumberOfChannels, 12);
    EXPECT_EQ(w.NumberOfSamples, 100000);
    EXPECT_EQ(w.SamplingFrequency, 250.0);
    EXPECT_TRUE(w.Channels.empty());
    EXPECT_EQ(w.WaveformDataSize, 6);
    EXPECT_EQ(w.WaveformData, wave->Find(0x5400, 0x1010)->GetStream(0)->Memory()) << "borrowed, not copied";

    // two channels without source sequence; one without correction factor
    TDicomAttributes* first = AddItem(*wave, 0x003A, 0x0200);
    first->SetString(0x003A, 0x0212, "0.5");
    AddItem(*first, 0x003A, 0x0211)->SetString(0x0008, 0x0100, "mV");
    AddItem(*wave, 0x003A, 0x0200)->SetString(0x003A, 0x0213, "-12.5");
    TDicomWaveForm two(&list);
    ASSERT_EQ(two.Channels.size(), 2u);
    EXPECT_EQ(two.Channels[0]->SensitivityCorrectionFactor, 0.5);
    EXPECT_EQ(two.Channels[0]->UnitsCodeValue, "mV");
    EXPECT_EQ(two.Channels[1]->SensitivityCorrectionFactor, 1.0);
    EXPECT_EQ(two.Channels[1]->Baseline, -12.5);
    EXPECT_EQ(two.Channels[1]->SourceCodeMeaning, "");
    two.ClearChannels();
    EXPECT_TRUE(two.Channels.empty());
    EXPECT_EQ(two.AddChannel().SensitivityCorrectionFactor, 1.0);
}

} // namespace
} // namespace vistrel::test
