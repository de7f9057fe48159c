#pragma once
// Shared by the codec tests: the Python peer oracles and test pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dicom/dataset/codecs/CodecTypes.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

// Runs the oracle script; all it prints goes to the test's stderr.
inline bool RunOracle(const std::string& args) {
    const std::string script = SourcePath("tests/dataset/codecs/codec_oracle.py");
    return RunCommand(PythonCommand() + " " + script + " " + args + " >&2").ExitCode == 0;
}

// One DICOM file as the "decode" command of the oracle left it.
struct OracleCase {
    TCodecGeometry Geometry;
    int Frames = 0;
    std::string TransferSyntax;
    bool PeerSaysYCbCr = false;
    std::vector<std::vector<uint8_t>> Stored;  // the encapsulated frames
    std::vector<uint8_t> Oracle;               // all frames as the peer decoded them
    bool HasOracle = false;

    std::vector<uint8_t> OracleFrame(int index, size_t frameSize) const {
        auto first = Oracle.begin() + std::ptrdiff_t(size_t(index) * frameSize);
        return std::vector<uint8_t>(first, first + std::ptrdiff_t(frameSize));
    }
};

inline OracleCase LoadCase(const TempFolder& dir, const std::string& name) {
    OracleCase c;
    std::ifstream meta(dir / (name + "/meta.txt"));
    TCodecGeometry& g = c.Geometry;
    int ycc = 0;
    meta >> g.Rows >> g.Columns >> g.SamplesPerPixel >> g.BitsAllocated >> g.BitsStored >>
        g.PixelRepresentation >> g.PlanarConfiguration >> g.Photometric >> c.Frames >> c.TransferSyntax >> ycc;
    c.PeerSaysYCbCr = ycc != 0;
    for (int i = 0; i < c.Frames; ++i)
        c.Stored.push_back(ReadFile(dir / (name + "/frame" + std::to_string(i) + ".bin")));
    c.HasOracle = std::filesystem::exists(dir / (name + "/oracle.bin"));
    if (c.HasOracle)
        c.Oracle = ReadFile(dir / (name + "/oracle.bin"));
    return c;
}

// Runs "decode" into dir for files given as (case name, path).
inline bool PrepareCases(const TempFolder& dir,
                         const std::vector<std::pair<std::string, std::string>>& files) {
    std::ostringstream list;
    for (const auto& [name, path] : files)
        list << name << ' ' << path << '\n';
    WriteText(dir / "cases.txt", list.str());
    return RunOracle("decode " + dir.Path() + " " + (dir / "cases.txt"));
}

// One line of the "peer" manifest: our encoded stream in file stream, to be
// decoded by tool into file out.
struct PeerJob {
    std::string Out;
    std::string Tool;
    std::string TransferSyntax;
    TCodecGeometry Geometry;
    std::string Photometric;
    std::string Stream;
};

inline bool RunPeers(const TempFolder& dir, const std::vector<PeerJob>& jobs) {
    std::ostringstream list;
    for (const PeerJob& j : jobs) {
        const TCodecGeometry& g = j.Geometry;
        list << j.Out << ' ' << j.Tool << ' ' << j.TransferSyntax << ' ' << g.Rows << ' ' << g.Columns
             << ' ' << g.SamplesPerPixel << ' ' << g.BitsAllocated << ' ' << g.BitsStored << ' '
             << g.PixelRepresentation << ' ' << g.PlanarConfiguration << ' ' << j.Photometric << ' '
             << j.Stream << '\n';
    }
    WriteText(dir / "peers.txt", list.str());
    return RunOracle("peer " + (dir / "peers.txt"));
}

// Deterministic test pixels: a gradient with pseudo-random speckles, each
// sample masked to bits; 16-bit samples little endian.
inline std::vector<uint8_t> TestPixels(const TCodecGeometry& g, int bits, bool negative = false) {
    const size_t samples = size_t(g.Rows) * size_t(g.Columns) * size_t(g.SamplesPerPixel);
    const bool words = g.BitsAllocated > 8;
    std::vector<uint8_t> out(samples * (words ? 2 : 1));
    uint32_t seed = 12345;
    const uint32_t mask = (1u << bits) - 1;
    for (size_t i = 0; i < samples; ++i) {
        seed = seed * 1103515245u + 12345u;
        const size_t x = (i / size_t(g.SamplesPerPixel)) % size_t(g.Columns);
        const size_t y = i / (size_t(g.SamplesPerPixel) * size_t(g.Columns));
        uint32_t v = uint32_t(x * 7 + y * 3 + (i % size_t(g.SamplesPerPixel)) * 50);
        if ((seed >> 16) % 11 == 0)
            v = seed >> 8;
        v &= mask;
        if (negative && (v & (1u << (bits - 1))))
            v |= ~mask;  // sign-extended into the word
        if (words) {
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(v >> 8);
        } else {
            out[i] = uint8_t(v);
        }
    }
    return out;
}

// Counts differing bytes; the index of the first in *first.
inline size_t CountDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                               size_t* first = nullptr) {
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            if (n == 0 && first)
                *first = i;
            ++n;
        }
    }
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// One of our encoded frames for the peers, and the pixels they must give back.
struct PeerRoundTrip {
    std::string Name;
    TCodecGeometry Geometry;
    std::string Photometric;
    std::vector<uint8_t> Stream;
    std::vector<uint8_t> Expected;
};

// Each tool decodes each case's stream (written as NAME + extension) to its expected
// pixels.
inline void ExpectPeersDecode(const std::vector<PeerRoundTrip>& cases, const std::string& transferSyntax,
                              const std::string& extension, const std::vector<std::string>& tools) {
    TempFolder dir;
    std::vector<PeerJob> jobs;
    for (const PeerRoundTrip& c : cases) {
        const std::string stream = dir / (c.Name + extension);
        WriteFile(stream, c.Stream);
        for (const std::string& tool : tools)
            jobs.push_back({dir / (c.Name + "." + tool), tool, transferSyntax, c.Geometry, c.Photometric, stream});
    }
    ASSERT_TRUE(RunPeers(dir, jobs));
    for (const PeerRoundTrip& c : cases) {
        for (const std::string& tool : tools) {
            SCOPED_TRACE(c.Name + " " + tool);
            EXPECT_EQ(CountDifferences(ReadFile(dir / (c.Name + "." + tool)), c.Expected), 0u);
        }
    }
}

} // namespace vistrel::test
