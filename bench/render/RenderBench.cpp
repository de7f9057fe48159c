// Rendering one frame with the window/level walk, at no turn and at one quarter turn,
// beside DCMTK's DicomImage::getOutputData on the same samples and window (the peer
// rotates its intermediate data before each output). Figures in pixels/s; ns_per_px is
// their inverse.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimage/diregist.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dicom/dataset/DCM_Render.h"
#include "platform/graphics/DCM32.h"

using namespace vistrel;

namespace {

// The order matters: a value of this type is the index into kKindNames and is also part of the
// seed in Samples.
enum Kind { kSigned, kUnsigned, k8Bit, kColour, kFloat };
const char* const kKindNames[] = {"signed16", "unsigned16", "8bit", "colour", "float"};
// The window for the 16-bit and float kinds, reaching from about -500 to 1500; the 8-bit kind uses
// centre 128 and width 200 instead.
constexpr int kCentre = 500, kWidth = 2000;

// Seeded samples: a CT-like range for 16 bits, full range for bytes.
std::vector<uint8_t> Samples(Kind kind, int size) {
    // The seed depends only on size and kind, so Vistrel and Dcmtk, which each call this function,
    // get identical bytes: unsigned samples of side 512 use 512 * 7 + 1 = 3585.
    std::mt19937 rng(size * 7 + kind);
    const int64_t pixels = int64_t(size) * size;
    std::vector<uint8_t> data;
    switch (kind) {
    case kSigned:
    case kUnsigned: {
        std::uniform_int_distribution<int> d(kind == kSigned ? -1024 : 0, 3071);
        data.resize(size_t(pixels) * 2);
        for (int64_t i = 0; i < pixels; ++i) {
            // The cast keeps the two's complement bits of negative samples: -1024 is stored as
            // 64512, which a signed 16-bit reader sees as -1024 again.
            const uint16_t v = uint16_t(d(rng));
            std::memcpy(&data[size_t(i) * 2], &v, 2);
        }
        break;
    }
    case k8Bit:
    case kColour: {
        // Drawn as int and narrowed afterwards, because the standard does not allow a byte type as
        // the parameter of uniform_int_distribution.
        std::uniform_int_distribution<int> d(0, 255);
        data.resize(size_t(pixels) * (kind == kColour ? 3 : 1));
        for (uint8_t& b : data) b = uint8_t(d(rng));
        break;
    }
    case kFloat: {
        std::normal_distribution<float> d(300, 400);
        data.resize(size_t(pixels) * 4);
        for (int64_t i = 0; i < pixels; ++i) {
            const float v = d(rng);
            std::memcpy(&data[size_t(i) * 4], &v, 4);
        }
        break;
    }
    }
    return data;
}

void Vistrel(benchmark::State& state, Kind kind, int turns) {
    const int size = int(state.range(0));
    const std::vector<uint8_t> data = Samples(kind, size);
    // Kept outside the loop, so all iterations render into the same bitmap object.
    TPlmBitmap32 target;
    const TRenderView view{turns, false, false, {}};
    // This holds only a pointer and a length, so data has to stay alive and unchanged until the
    // loop is done.
    const TRenderFrame frame{data.data(), int64_t(data.size())};
    for (auto _ : state) {
        if (kind == kColour) {
            TColourRender r{size, size, 0, frame, 128, 256, true, false, view};
            RenderColour(r, target);
        } else {
            TMonochromeRender r;
            r.Columns = r.Rows = size;
            r.Kind = kind == kSigned     ? TSampleKind::Signed16
                     : kind == kUnsigned ? TSampleKind::Unsigned16
                     : kind == k8Bit     ? TSampleKind::Unsigned8
                                         : TSampleKind::Float32;
            r.Frame = frame;
            r.WindowCenter = kind == k8Bit ? 128 : kCentre;
            r.WindowWidth = kind == k8Bit ? 200 : kWidth;
            r.View = view;
            RenderMonochrome(r, target);
        }
        benchmark::DoNotOptimize(target.Bits());
    }
    const double pixels = double(size) * size * double(state.iterations());
    state.SetItemsProcessed(int64_t(pixels));
    // kIsRate gives pixels per second and kInvert turns that into seconds per pixel: 1e9 pixels in
    // 2 s become 2e-9, which is 2 ns.
    state.counters["ns_per_px"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::unique_ptr<DicomImage> DcmtkImage(Kind kind, int size, const std::vector<uint8_t>& data, DcmDataset& ds) {
    const bool colour = kind == kColour;
    // Only 8 and 16 bits are described here, so the float kind must not be passed in; the
    // registration below leaves it out.
    const int bits = kind == k8Bit || colour ? 8 : 16;
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds.putAndInsertString(DCM_PhotometricInterpretation, colour ? "RGB" : "MONOCHROME2");
    ds.putAndInsertUint16(DCM_SamplesPerPixel, colour ? 3 : 1);
    // The planar configuration applies only to several samples per pixel; 0 means they are
    // interleaved, as RGB, RGB.
    if (colour) ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds.putAndInsertUint16(DCM_Rows, Uint16(size));
    ds.putAndInsertUint16(DCM_Columns, Uint16(size));
    ds.putAndInsertUint16(DCM_BitsAllocated, Uint16(bits));
    ds.putAndInsertUint16(DCM_BitsStored, Uint16(bits));
    ds.putAndInsertUint16(DCM_HighBit, Uint16(bits - 1));
    ds.putAndInsertUint16(DCM_PixelRepresentation, kind == kSigned ? 1 : 0);
    // The array calls count values and not bytes: a 16-bit picture of side 4096 has 33554432 bytes
    // but is passed as 16777216 values.
    if (bits == 16)
        ds.putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(data.data()),
                                   unsigned(data.size() / 2));
    else
        ds.putAndInsertUint8Array(DCM_PixelData, data.data(), unsigned(data.size()));
    return std::make_unique<DicomImage>(&ds, EXS_LittleEndianExplicit);
}

void Dcmtk(benchmark::State& state, Kind kind, int turns) {
    const int size = int(state.range(0));
    const std::vector<uint8_t> data = Samples(kind, size);
    // Declared before the image made from it, so the data set is destroyed after the image.
    DcmDataset ds;
    auto image = DcmtkImage(kind, size, data, ds);
    if (image->getStatus() != EIS_Normal) {
        state.SkipWithError("DicomImage failed");
        return;
    }
    for (auto _ : state) {
        if (kind != kColour) image->setWindow(kind == k8Bit ? 128 : kCentre, kind == k8Bit ? 200 : kWidth);
        // rotateImage turns the image object itself, so the turns add up: each iteration starts
        // from the previous orientation, and four bring back the first. The picture is square, so
        // its dimensions stay the same.
        if (turns) image->rotateImage(90);
        // The returned buffer belongs to the DicomImage, so it is not freed here.
        benchmark::DoNotOptimize(image->getOutputData(8));
    }
    const double pixels = double(size) * size * double(state.iterations());
    state.SetItemsProcessed(int64_t(pixels));
    state.counters["ns_per_px"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The constant exists for its initialiser, which registers the benchmarks before the main function
// from BENCHMARK_MAIN runs them.
const bool kRegistered = [] {
    for (Kind kind : {kSigned, kUnsigned, k8Bit, kColour, kFloat})
        for (int turns : {0, 1}) {
            // Both sides share this part of the name, so their results can be paired:
            // "vistrel:render/signed16/turn0/512" stands against
            // "dcmtk:render/signed16/turn0/512".
            const std::string name = std::string("render/") + kKindNames[kind] + "/turn" + std::to_string(turns);
            benchmark::RegisterBenchmark(("vistrel:" + name).c_str(), Vistrel, kind, turns)
                ->Arg(512)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
            if (kind != kFloat)  // DicomImage reads no float samples
                benchmark::RegisterBenchmark(("dcmtk:" + name).c_str(), Dcmtk, kind, turns)
                    ->Arg(512)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);
        }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
