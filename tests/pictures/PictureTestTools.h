#pragma once
// Shared by the picture tests: peer tools, PNM files and PSNR.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "dicom/pictures/PlmDiGrph.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

inline bool HasTool(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// An 8-bit PGM (1 channel) or PPM (3 channels, R G B).
struct PnmImage {
    int Width = 0;
    int Height = 0;
    int Channels = 0;
    std::vector<uint8_t> Pixels;
    uint8_t At(int x, int y, int c) const { return Pixels[(size_t(y) * Width + x) * Channels + c]; }
};

inline PnmImage ReadPnm(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    PnmImage image;
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return image;
    size_t pos = 2;
    int fields[3] = {};
    for (int& field : fields) {
        while (pos < bytes.size() && (std::isspace(bytes[pos]) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            else
                ++pos;
        }
        while (pos < bytes.size() && std::isdigit(bytes[pos])) field = field * 10 + (bytes[pos++] - '0');
    }
    ++pos;  // the single blank after maxval
    image.Width = fields[0];
    image.Height = fields[1];
    image.Channels = bytes[1] == '5' ? 1 : 3;
    const size_t size = size_t(image.Width) * image.Height * image.Channels;
    if (fields[2] != 255 || bytes.size() < pos + size) return PnmImage{};
    image.Pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    return image;
}

inline void WritePnm(const std::string& path, const PnmImage& image) {
    std::ofstream f(path, std::ios::binary);
    f << (image.Channels == 1 ? "P5" : "P6") << "\n" << image.Width << " " << image.Height << "\n255\n";
    f.write(reinterpret_cast<const char*>(image.Pixels.data()), static_cast<std::streamsize>(image.Pixels.size()));
}

// Peak signal-to-noise ratio of two images of one size, in dB.
inline double Psnr(const PnmImage& a, const PnmImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i) {
        const double d = double(a.Pixels[i]) - double(b.Pixels[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.Pixels.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A smooth colour picture (odd size, so DIB rows carry padding).
inline PnmImage SmoothPicture(int width, int height, int channels) {
    PnmImage image{width, height, channels, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t r = uint8_t(128 + 100 * std::sin(x / 9.0));
            const uint8_t g = uint8_t(128 + 100 * std::cos(y / 7.0));
            const uint8_t b = uint8_t((x + y) * 255 / (width + height));
            if (channels == 1) {
                image.Pixels.push_back(uint8_t((r + g + b) / 3));
            } else {
                image.Pixels.push_back(r);
                image.Pixels.push_back(g);
                image.Pixels.push_back(b);
            }
        }
    return image;
}

// Saves picture, loads the file into back, and expects each side to report 0 first,
// 100 last, rising in between, each percent once.
inline void ExpectProgressOfRoundTrip(TDibGraphic& picture, TDibGraphic& back) {
    std::vector<int> written, read;
    picture.OnProgress = [&](TObject*, int percent) { written.push_back(percent); };
    back.OnProgress = [&](TObject*, int percent) { read.push_back(percent); };
    TMemoryStream stream;
    picture.SaveToStream(stream);
    stream.SetPosition(0);
    back.LoadFromStream(stream);
    for (const std::vector<int>* steps : {&written, &read}) {
        ASSERT_GE(steps->size(), 3u);
        EXPECT_EQ(steps->front(), 0);
        EXPECT_EQ(steps->back(), 100);
        EXPECT_TRUE(std::is_sorted(steps->begin(), steps->end()));
        EXPECT_EQ(std::adjacent_find(steps->begin(), steps->end()), steps->end());
    }
}

} // namespace vistrel::test
