#pragma once
// Shared by the picture tests: peer tools, PNM files, PSNR, test pictures and
// pixel comparisons.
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
#include "platform/graphics/Bitmap24.h"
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

// The colours the picture shows, 1 channel (gray levels: the red of each colour) or 3
// (R G B).
inline PnmImage ShownPixels(const TDibGraphic& g, int channels) {
    TBitmap shown;
    g.AssignTo(shown);
    PnmImage image{g.GetWidth(), g.GetHeight(), channels, {}};
    for (int y = 0; y < g.GetHeight(); ++y)
        for (int x = 0; x < g.GetWidth(); ++x) {
            const uint8_t* p = shown.ScanLine(y) + 3 * x;
            image.Pixels.push_back(p[2]);
            if (channels == 3) {
                image.Pixels.push_back(p[1]);
                image.Pixels.push_back(p[0]);
            }
        }
    return image;
}

// Same size and channels, every sample within tolerance (0: exact).
inline void ExpectPixelsNear(const PnmImage& expected, const PnmImage& actual, int tolerance, const std::string& what) {
    ASSERT_EQ(expected.Width, actual.Width) << what;
    ASSERT_EQ(expected.Height, actual.Height) << what;
    ASSERT_EQ(expected.Channels, actual.Channels) << what;
    for (size_t i = 0; i < expected.Pixels.size(); ++i)
        ASSERT_LE(std::abs(int(expected.Pixels[i]) - int(actual.Pixels[i])), tolerance)
            << what << " at sample " << i << ": " << int(expected.Pixels[i]) << " vs " << int(actual.Pixels[i]);
}

// A picture of the format with varied pixels (palette formats through their default
// palettes).
inline void FillVariedPicture(TDibGraphic& g, TImageFormat format, int width, int height) {
    using F = TImageFormat;
    g.NewImage(width, height, format, nullptr, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = uint32_t(x * 7 + y * 13 + x * y);
            switch (format) {
            case F::ifBlackWhite: g.SetPixelIndex(x, y, (x + y) % 3 == 0); break;
            case F::ifGray16:
            case F::ifColor16: g.SetPixelIndex(x, y, v % 16); break;
            case F::ifGray256:
            case F::ifColor256: g.SetPixelIndex(x, y, v % 256); break;
            case F::ifTrueColor: g.SetPixelRgb(x, y, (v * 2654435761u) & 0xFFFFFFu); break;
            case F::if16Bit: g.PixelSetter()(g.ScanLine(y), x, v * 97 % 32768); break;
            }
        }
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

// Reads bytes into a new Picture (page `page`): "" when it read, else the text of the
// exception it raised, the picture left empty.
template <typename Picture>
std::string LoadError(const std::vector<uint8_t>& bytes, int page = 1) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream.SetPosition(0);
    Picture picture;
    picture.PageIndex = page;
    try {
        picture.LoadFromStream(stream);
        return "";
    } catch (const Exception& e) {
        EXPECT_TRUE(picture.GetEmpty()) << e.Message;
        return e.Message.empty() ? "(empty message)" : e.Message;
    }
}

// Cuts of whole at lengths growing by a sixteenth, each also with single bits flipped:
// a picture or the library's exception (the sanitizers watch the rest).
template <typename Picture>
void ExpectCutAndFlippedFilesFailCleanly(const std::vector<uint8_t>& whole) {
    for (size_t cut = 0; cut <= whole.size(); cut += 1 + cut / 16)
        for (int flip = -1; flip < 8; ++flip) {
            std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            if (flip >= 0 && !bytes.empty()) bytes[(cut * 7 + size_t(flip) * 131) % bytes.size()] ^= uint8_t(1 << flip);
            LoadError<Picture>(bytes);
        }
}

} // namespace vistrel::test
