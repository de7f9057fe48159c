#pragma once
// What the benchmarks share: a temporary folder of their own, the synthetic CT phantom
// (its stored values, or a single- or multi-frame file written by the library) and the
// phantom series of make_series.py, as files or as a loaded list.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomImageData.h"

namespace vistrel::bench {

// A fresh folder named after tag and the process, removed with all it holds when the
// object goes. A benchmark that cannot have one stops at once.
class TBenchFolder {
public:
    explicit TBenchFolder(const std::string& tag) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("vistrel-" + tag + "-" + std::to_string(getpid()) + "-XXXXXX"))
                .string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TBenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TBenchFolder(const TBenchFolder&) = delete;
    TBenchFolder& operator=(const TBenchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Slice `slice` of a `slices`-slice volume of make_series.py's phantom, as stored values
// (CT numbers + 1024, 12 bits), row by row: an ellipsoid body with a bone shell and a
// lesion, noise of sigma 10 seeded by the slice.
inline std::vector<uint16_t> PhantomSlice(int columns, int rows, int slice, int slices) {
    std::mt19937 rng(static_cast<uint32_t>(slice));
    std::normal_distribution<double> noise(0, 10);
    const double z = -1 + 2.0 * slice / std::max(slices - 1, 1);
    std::vector<uint16_t> out(size_t(std::max(columns, 0)) * size_t(std::max(rows, 0)));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const double y = -1 + 2.0 * r / std::max(rows - 1, 1), x = -1 + 2.0 * c / std::max(columns - 1, 1);
            const double outer = (x / 0.9) * (x / 0.9) + (y / 0.7) * (y / 0.7) + (z / 1.1) * (z / 1.1);
            const double inner = (x / 0.8) * (x / 0.8) + (y / 0.6) * (y / 0.6) + z * z;
            const double lesion =
                std::pow((x - 0.3) / 0.1, 2) + std::pow((y + 0.1) / 0.1, 2) + std::pow((z - 0.2) / 0.15, 2);
            double hu = outer < 1 ? (inner > 1 ? 700 : 40) : -1000;
            if (lesion < 1) hu = 120;
            out[size_t(r) * size_t(columns) + size_t(c)] =
                static_cast<uint16_t>(std::lround(std::clamp(hu + noise(rng) + 1024, 0.0, 4095.0)));
        }
    }
    return out;
}

// The same slice as little-endian bytes, as a frame of pixel data holds it.
inline std::vector<uint8_t> PhantomSliceBytes(int columns, int rows, int slice, int slices) {
    const std::vector<uint16_t> values = PhantomSlice(columns, rows, slice, slices);
    std::vector<uint8_t> bytes(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(values[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    return bytes;
}

// A phantom file: frame f is slice FirstSlice + f of a Slices-slice volume.
struct TPhantomFile {
    std::string SOPClassUID = "1.2.840.10008.5.1.4.1.1.2";
    std::string SOPInstanceUID = "1.2.826.0.1.3680043.9.7.1";
    std::string Modality = "CT";  // CT stores CT numbers + 1024 (intercept -1024); others the values alone
    std::string Photometric = "MONOCHROME2";
    int Columns = 512, Rows = 512;
    int Frames = 1;
    int FirstSlice = 150, Slices = 300;
    int Centre = 40, Width = 400;
    int InstanceNumber = 1;
};

// Writes the phantom with the library, explicit little endian, with the patient,
// equipment and acquisition texts an overlay shows.
inline void WritePhantomFile(const std::string& path, const TPhantomFile& phantom) {
    auto a = std::make_unique<TDicomAttributes>();
    a->SetString(0x0008, 0x0016, phantom.SOPClassUID);
    a->SetString(0x0008, 0x0018, phantom.SOPInstanceUID);
    a->SetString(0x0008, 0x0060, phantom.Modality);
    a->SetString(0x0008, 0x0070, "BENCH");
    a->SetString(0x0008, 0x0080, "BENCH HOSPITAL");
    a->SetString(0x0010, 0x0010, "PHANTOM^SYNTHETIC");
    a->SetString(0x0010, 0x0020, "PH0001");
    a->SetString(0x0018, 0x0050, "5.0");
    a->SetString(0x0018, 0x1120, "0.0");
    a->SetString(0x0020, 0x0013, std::to_string(phantom.InstanceNumber));
    a->SetInteger(0x0028, 0x0002, 1);
    a->SetString(0x0028, 0x0004, phantom.Photometric);
    if (phantom.Frames > 1) a->SetString(0x0028, 0x0008, std::to_string(phantom.Frames));
    a->SetInteger(0x0028, 0x0010, phantom.Rows);
    a->SetInteger(0x0028, 0x0011, phantom.Columns);
    a->SetInteger(0x0028, 0x0100, 16);
    a->SetInteger(0x0028, 0x0101, 12);
    a->SetInteger(0x0028, 0x0102, 11);
    a->SetInteger(0x0028, 0x0103, 0);
    a->SetString(0x0028, 0x1050, std::to_string(phantom.Centre));
    a->SetString(0x0028, 0x1051, std::to_string(phantom.Width));
    if (phantom.Modality == "CT") {
        a->SetString(0x0028, 0x1052, "-1024");
        a->SetString(0x0028, 0x1053, "1");
    }
    std::vector<uint8_t> pixels;
    for (int f = 0; f < phantom.Frames; ++f) {
        const std::vector<uint8_t> frame = PhantomSliceBytes(phantom.Columns, phantom.Rows, phantom.FirstSlice + f, phantom.Slices);
        pixels.insert(pixels.end(), frame.begin(), frame.end());
    }
    a->FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(8194, std::move(pixels)));
    TDicomDataset::CreateWithAttributes(std::move(a))->SaveToFile(path, true, 8194);
}

#if defined(VISTREL_PYTHON) && defined(VISTREL_PHANTOM)
// make_series.py's series of `slices` slices of side x side into `dir` (made if need
// be); its files sorted by name. A benchmark without them stops at once.
inline std::vector<std::string> MakePhantomSeries(const std::string& dir, int slices, int side) {
    const std::string command = std::string(VISTREL_PYTHON) + " " + VISTREL_PHANTOM + " '" + dir + "' " +
                                std::to_string(slices) + " " + std::to_string(side);
    if (std::system(command.c_str()) != 0) std::abort();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// make_series.py's series of `slices` slices of side x side in ct/ of a folder of its
// own, with an empty out/ beside it for what a benchmark writes.
struct TPhantomSeriesFiles {
    explicit TPhantomSeriesFiles(const std::string& tag, int slices = 300, int side = 512) : Folder(tag) {
        std::filesystem::create_directory(Out);
        Files = MakePhantomSeries(Dir + "/ct", slices, side);
    }
    TBenchFolder Folder;
    std::string Dir = Folder.Path(), Out = Dir + "/out";
    std::vector<std::string> Files;
};

// That series read into a data-set list in its default sort order, without reference
// lines.
struct TPhantomSeriesList {
    TPhantomSeriesList(const std::string& tag, int slices, int side) : Folder(tag) {
        RegisterDicomImageMaker();
        List.SetAutoShowReffrenceLine(false);
        for (const std::string& f : MakePhantomSeries(Folder.Path(), slices, side)) List.AddFromFile(f);
        List.SortBy(TDatasetSortOrder{});
    }
    TBenchFolder Folder;
    TDicomDatasets List;
};
#endif

} // namespace vistrel::bench
