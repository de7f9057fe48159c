// Decode and encode throughput of the pixel codecs on 512 x 512 frames,
// each beside its peer: DCMTK's IJG codecs and RLE coder, and OpenJPEG's
// opj_decompress / opj_compress for JPEG 2000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcrledec.h"
#include "dcmtk/dcmdata/dcrleenc.h"
#include "dcmtk/dcmjpeg/djcparam.h"
#include "dcmtk/dcmjpeg/djdijg16.h"
#include "dcmtk/dcmjpeg/djdijg8.h"
#include "dcmtk/dcmjpeg/djeijg16.h"
#include "dcmtk/dcmjpeg/djeijg8.h"
#include "dicom/dataset/codecs/Dcmjpeg16.h"
#include "dicom/dataset/codecs/Dcmjpeg2000Ex.h"
#include "dicom/dataset/codecs/Dcmjpeg8.h"
#include "dicom/dataset/codecs/DicomRLE.h"

namespace {

using namespace vistrel;

// Times the pixel codecs on synthetic frames held in memory, and their peers on the same pixels.
// The content builders return little-endian grey or interleaved RGB bytes, Geometry describes them
// to the codecs, and each benchmark prepares its input before the timed loop. In the decode cases
// both sides read data written by this project's own encoder, so the decoders are compared on like
// input. The JPEG 2000 peers run as command-line programs, so process start and file access are
// part of their figures. Throughput counts uncompressed bytes in both directions.
constexpr int kSide = 512;

// Geometry(1, 16) gives 12 stored bits and Photometric 1, Geometry(3, 8) gives 8 stored bits and
// Photometric 2. The fields must agree with what the content builders return, because FrameSize()
// of the result also sizes the output buffers of the decode cases.
TCodecGeometry Geometry(int spp, int bits) {
    TCodecGeometry g;
    g.Rows = kSide;
    g.Columns = kSide;
    g.SamplesPerPixel = spp;
    g.BitsAllocated = bits;
    g.BitsStored = bits == 16 ? 12 : 8;
    g.Photometric = spp == 3 ? 2 : 1;
    return g;
}

// CT: the middle slice of the phantom volume.
std::vector<uint8_t> Grey16() { return bench::PhantomSliceBytes(kSide, kSide, 150, 300); }

// Smooth waves in red and green and a noisy ramp in blue, stored pixel by pixel. The generator
// starts from a constant, so each run compresses the same image.
std::vector<uint8_t> Rgb() {
    std::vector<uint8_t> out(size_t(kSide) * kSide * 3);
    uint32_t seed = 1;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which is what this generator relies on. The
            // first step turns 1 into 1103527590, whose top four bits are 4.
            seed = seed * 1103515245u + 12345u;
            uint8_t* p = &out[3 * (size_t(y) * kSide + size_t(x))];
            // The waves stay between 28 and 228, so the conversion to a byte never wraps.
            p[0] = uint8_t(128 + 100 * std::sin(x / 40.0));
            p[1] = uint8_t(128 + 100 * std::cos(y / 25.0));
            // The ramp reaches 255 in the last corner and the noise adds up to 15, so the sum can
            // wrap there: 255 + 4 is stored as 3. The first pixel gets 0 + 4 = 4.
            p[2] = uint8_t((x + y) / 4 + (seed >> 28));
        }
    return out;
}

// Ultrasound-like 16-bit content with flat regions, where RLE is used.
std::vector<uint8_t> Rle16Source() {
    // Zero everywhere at first; the loops fill just the inner rectangle, which leaves a wide
    // border of long runs.
    std::vector<uint8_t> out(size_t(kSide) * kSide * 2, 0);
    for (int y = 100; y < 400; ++y)
        for (int x = 50; x < 450; ++x) {
            // Integer division makes the value constant over 8 x 8 blocks, so both byte planes
            // have short runs inside the rectangle too. At x = 50, y = 100 it is 6 * 37 + 12 * 11
            // = 354, stored as bytes 0x62, 0x01.
            int v = ((x / 8) * 37 + (y / 8) * 11) % 1024;
            out[2 * (size_t(y) * kSide + size_t(x))] = uint8_t(v);
            out[2 * (size_t(y) * kSide + size_t(x)) + 1] = uint8_t(v >> 8);
        }
    return out;
}

// Copies the whole stream, whatever its position, so the result does not depend on the stream
// afterwards.
std::vector<uint8_t> Bytes(TMemoryStream& s) { return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()); }

// Keeps DCMTK from converting colours in either direction: RGB is compressed as RGB and decoded
// samples come back as stored. The other two settings concern UIDs and the planar layout of a
// dataset.
DJCodecParameter DcmtkParameters() {
    return DJCodecParameter(ECC_lossyRGB, EDC_never, EUC_never, EPC_colorByPixel);
}

// ---- JPEG lossless 16-bit ----

void Vistrel_JpegLossless16_Decode(benchmark::State& state) {
    // Encoding happens once, ahead of the loop, so that its cost stays out of the decode figure.
    TCodecGeometry g = Geometry(1, 16);
    TMemoryStream enc;
    JpegEncode16(enc, Grey16(), g);
    for (auto _ : state) {
        // The same stream serves all iterations, so it is wound back before each decode.
        enc.SetPosition(0);
        benchmark::DoNotOptimize(JpegDecode16(enc, g));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void Dcmtk_JpegLossless16_Decode(benchmark::State& state) {
    TCodecGeometry g = Geometry(1, 16);
    TMemoryStream enc;
    JpegEncode16(enc, Grey16(), g);
    // DCMTK takes a plain buffer and a length, hence the copy out of the stream. The output buffer
    // is allocated once and overwritten on each pass.
    std::vector<uint8_t> stored = Bytes(enc), out(g.FrameSize());
    DJCodecParameter cp = DcmtkParameters();
    for (auto _ : state) {
        // A new decoder is made for each frame, and init() has to come before decode(), as it sets
        // up the IJG decompressor. The first OFFalse says the data is not YCbCr, the one in
        // decode() that the samples are unsigned.
        DJDecompressIJG16Bit dec(cp, OFFalse);
        dec.init();
        dec.decode(stored.data(), Uint32(stored.size()), out.data(), Uint32(out.size()), OFFalse);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void Vistrel_JpegLossless16_Encode(benchmark::State& state) {
    TCodecGeometry g = Geometry(1, 16);
    std::vector<uint8_t> pixels = Grey16();
    for (auto _ : state) {
        // A fresh stream per pass keeps the output from piling up; its allocation is therefore
        // part of the measured time.
        TMemoryStream enc;
        JpegEncode16(enc, pixels, g);
        benchmark::DoNotOptimize(enc.Memory());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void Dcmtk_JpegLossless16_Encode(benchmark::State& state) {
    std::vector<uint8_t> pixels = Grey16();
    DJCodecParameter cp = DcmtkParameters();
    for (auto _ : state) {
        // Selection value 1 predicts a sample from its left neighbour. The point transform must
        // stay 0 for a lossless result, since any other value drops low bits.
        DJCompressIJG16Bit enc(cp, EJM_lossless, 1, 0);
        Uint8* to = nullptr;
        Uint32 length = 0;
        // The encoder wants 16-bit samples, so the byte buffer is viewed as Uint16; this gives the
        // right values on a little-endian machine. It allocates the result with new[] and hands it
        // over through the pointer, so each pass has to free it.
        enc.encode(kSide, kSide, EPI_Monochrome2, 1, reinterpret_cast<Uint16*>(pixels.data()), to, length);
        delete[] to;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

// ---- JPEG baseline RGB ----

void Vistrel_JpegBaselineRgb_Decode(benchmark::State& state) {
    TCodecGeometry g = Geometry(3, 8);
    TMemoryStream enc;
    // The 90 matches the quality given to DCMTK's encoder in the encode case, which keeps the two
    // comparable.
    JpegEncode8(enc, Rgb(), g, 0, 90);
    for (auto _ : state) {
        enc.SetPosition(0);
        benchmark::DoNotOptimize(JpegDecode8(enc, g));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void Dcmtk_JpegBaselineRgb_Decode(benchmark::State& state) {
    TCodecGeometry g = Geometry(3, 8);
    TMemoryStream enc;
    JpegEncode8(enc, Rgb(), g, 0, 90);
    std::vector<uint8_t> stored = Bytes(enc), out(g.FrameSize());
    DJCodecParameter cp = DcmtkParameters();
    for (auto _ : state) {
        // OFFalse again marks the data as not YCbCr, so the three components are handed out
        // without a colour conversion.
        DJDecompressIJG8Bit dec(cp, OFFalse);
        dec.init();
        dec.decode(stored.data(), Uint32(stored.size()), out.data(), Uint32(out.size()), OFFalse);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void Vistrel_JpegBaselineRgb_Encode(benchmark::State& state) {
    TCodecGeometry g = Geometry(3, 8);
    std::vector<uint8_t> pixels = Rgb();
    for (auto _ : state) {
        TMemoryStream enc;
        JpegEncode8(enc, pixels, g, 0, 90);
        benchmark::DoNotOptimize(enc.Memory());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void Dcmtk_JpegBaselineRgb_Encode(benchmark::State& state) {
    std::vector<uint8_t> pixels = Rgb();
    DJCodecParameter cp = DcmtkParameters();
    for (auto _ : state) {
        DJCompressIJG8Bit enc(cp, EJM_baseline, 90);
        Uint8* to = nullptr;
        Uint32 length = 0;
        // Three samples per pixel, interleaved as Rgb() lays them out. As in the 16-bit case the
        // buffer returned belongs to the caller.
        enc.encode(kSide, kSide, EPI_RGB, 3, pixels.data(), to, length);
        delete[] to;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

// ---- RLE 16-bit ----

void Vistrel_Rle16_Decode(benchmark::State& state) {
    TCodecGeometry g = Geometry(1, 16);
    TMemoryStream enc;
    EncodeRLEFrame(Rle16Source(), enc, g);
    std::vector<uint8_t> stored = Bytes(enc), out(g.FrameSize());
    for (auto _ : state) {
        // Works from one buffer to another with no stream position to reset; out must already have
        // the size of the frame.
        DecodeRLEFrame(stored, out, g);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

// Reads a little-endian 32-bit number whatever the machine's byte order: 40 00 00 00 gives 64.
// Each byte is widened before its shift, because shifting a promoted int by 24 could reach the
// sign bit.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// DCMTK's segment decoder with the byte interleaving its RLE codec does.
void Dcmtk_Rle16_Decode(benchmark::State& state) {
    TCodecGeometry g = Geometry(1, 16);
    TMemoryStream enc;
    EncodeRLEFrame(Rle16Source(), enc, g);
    std::vector<uint8_t> stored = Bytes(enc), out(g.FrameSize());
    const size_t pixels = size_t(kSide) * kSide;
    // A DICOM RLE frame begins with a 64-byte header of little-endian words: the segment count,
    // then the segment offsets. Bytes 4 and 8 therefore hold the starts of the first two segments,
    // counted from the start of the frame.
    const uint32_t o1 = Le32(&stored[4]), o2 = Le32(&stored[8]);
    for (auto _ : state) {
        // The argument limits the output of a decoder to one byte per pixel, the size of a byte
        // plane.
        DcmRLEDecoder high(pixels), low(pixels);
        // The first segment holds the high bytes and ends where the second begins; the second runs
        // to the end of the data. Exchanging them would swap the bytes of every sample.
        high.decompress(&stored[o1], o2 - o1);
        low.decompress(&stored[o2], stored.size() - o2);
        const uint8_t* h = static_cast<const uint8_t*>(high.getOutputBuffer());
        const uint8_t* l = static_cast<const uint8_t*>(low.getOutputBuffer());
        for (size_t i = 0; i < pixels; ++i) {
            // Puts the planes back together as little-endian samples: 0x01 from the high plane and
            // 0x62 from the low one become 62 01, which is 354.
            out[2 * i] = l[i];
            out[2 * i + 1] = h[i];
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void Vistrel_Rle16_Encode(benchmark::State& state) {
    TCodecGeometry g = Geometry(1, 16);
    std::vector<uint8_t> pixels = Rle16Source();
    for (auto _ : state) {
        TMemoryStream enc;
        EncodeRLEFrame(pixels, enc, g);
        benchmark::DoNotOptimize(enc.Memory());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void Dcmtk_Rle16_Encode(benchmark::State& state) {
    std::vector<uint8_t> pixels = Rle16Source();
    const size_t count = size_t(kSide) * kSide;
    for (auto _ : state) {
        // Zero turns off padding to an even length. Each byte plane has its own encoder, as RLE
        // segments are coded separately.
        DcmRLEEncoder high(0), low(0);
        for (size_t i = 0; i < count; ++i) {
            high.add(pixels[2 * i + 1]);
            low.add(pixels[2 * i]);
        }
        // The encoders hold back the current run or literal stretch until flush(), so the sizes
        // are complete only after it. Flushing just once lets runs continue across row ends.
        high.flush();
        low.flush();
        benchmark::DoNotOptimize(high.size() + low.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

// ---- JPEG 2000 lossless 16-bit ----

std::string TempPath(const std::string& name) {
    // The process id keeps the files of two runs going on at the same time apart.
    return (std::filesystem::temp_directory_path() / ("vistrel-bench-" + std::to_string(getpid()) + "-" + name)).string();
}

void Vistrel_J2kLossless16_Decode(benchmark::State& state) {
    TCodecGeometry g = Geometry(1, 16);
    TMemoryStream enc;
    Jpeg2000Encode(enc, Grey16(), 100, g);
    std::vector<uint8_t> stored = Bytes(enc);
    for (auto _ : state)
        benchmark::DoNotOptimize(Jpeg2000Decode(stored, 0, g));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void OpjDecompress_J2kLossless16_Decode(benchmark::State& state) {
    TCodecGeometry g = Geometry(1, 16);
    TMemoryStream enc;
    Jpeg2000Encode(enc, Grey16(), 100, g);
    // opj_decompress chooses its output format from the extension; .rawl asks for raw
    // little-endian samples.
    const std::string in = TempPath("in.j2k"), out = TempPath("out.rawl");
    enc.SaveToFile(in);
    const std::string command = "opj_decompress -quiet -i " + in + " -o " + out + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("opj_decompress failed");
    // The files are deleted after the loop because each pass reads the same input and overwrites
    // the same output.
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void Vistrel_J2kLossless16_Encode(benchmark::State& state) {
    TCodecGeometry g = Geometry(1, 16);
    std::vector<uint8_t> pixels = Grey16();
    for (auto _ : state) {
        TMemoryStream enc;
        Jpeg2000Encode(enc, pixels, 100, g);
        benchmark::DoNotOptimize(enc.Memory());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g.FrameSize()));
}

void OpjCompress_J2kLossless16_Encode(benchmark::State& state) {
    // A PGM of the same 12-bit samples (big endian, maxval 4095).
    std::vector<uint8_t> pixels = Grey16();
    // The size is written out as text, so it has to be changed together with kSide.
    std::string pgm = "P5\n512 512\n4095\n";
    for (size_t i = 0; i < pixels.size(); i += 2)
        pgm.append({char(pixels[i + 1]), char(pixels[i])});
    const std::string in = TempPath("in.pgm"), out = TempPath("out.j2k");
    {
        // The stream is used just to write the file and is released before the timed part.
        TMemoryStream s;
        s.WriteBuffer(pgm.data(), int64_t(pgm.size()));
        s.SaveToFile(in);
    }
    // With neither a rate nor the irreversible transform asked for, opj_compress works losslessly;
    // -n 6 sets six resolution levels.
    const std::string command = "opj_compress -n 6 -i " + in + " -o " + out + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("opj_compress failed");
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

} // namespace

// The text before the colon names the implementation and the rest names the case, so both members
// of a pair must share the same ending.
BENCHMARK(Vistrel_JpegLossless16_Decode)->Name("vistrel:JpegLossless16/decode");
BENCHMARK(Dcmtk_JpegLossless16_Decode)->Name("dcmtk:JpegLossless16/decode");
BENCHMARK(Vistrel_JpegLossless16_Encode)->Name("vistrel:JpegLossless16/encode");
BENCHMARK(Dcmtk_JpegLossless16_Encode)->Name("dcmtk:JpegLossless16/encode");
BENCHMARK(Vistrel_JpegBaselineRgb_Decode)->Name("vistrel:JpegBaselineRgb/decode");
BENCHMARK(Dcmtk_JpegBaselineRgb_Decode)->Name("dcmtk:JpegBaselineRgb/decode");
BENCHMARK(Vistrel_JpegBaselineRgb_Encode)->Name("vistrel:JpegBaselineRgb/encode");
BENCHMARK(Dcmtk_JpegBaselineRgb_Encode)->Name("dcmtk:JpegBaselineRgb/encode");
BENCHMARK(Vistrel_Rle16_Decode)->Name("vistrel:Rle16/decode");
BENCHMARK(Dcmtk_Rle16_Decode)->Name("dcmtk:Rle16/decode");
BENCHMARK(Vistrel_Rle16_Encode)->Name("vistrel:Rle16/encode");
BENCHMARK(Dcmtk_Rle16_Encode)->Name("dcmtk:Rle16/encode");
// Wall time is the basis here since the peers do their work in a child process, whose CPU time is
// not counted as this process's own.
BENCHMARK(Vistrel_J2kLossless16_Decode)->Name("vistrel:J2kLossless16/decode")->UseRealTime();
BENCHMARK(OpjDecompress_J2kLossless16_Decode)->Name("opj_decompress:J2kLossless16/decode")->UseRealTime();
BENCHMARK(Vistrel_J2kLossless16_Encode)->Name("vistrel:J2kLossless16/encode")->UseRealTime();
BENCHMARK(OpjCompress_J2kLossless16_Encode)->Name("opj_compress:J2kLossless16/encode")->UseRealTime();

BENCHMARK_MAIN();
