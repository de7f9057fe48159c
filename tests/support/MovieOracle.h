#pragma once
// ffprobe and ffmpeg as the oracles of written movies: stream fields, packet flags,
// frames decoded to raw B, G, R bytes, ffmpeg's own encoding of raw frames, PSNR.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vistrel::test {

inline const std::string Ffprobe = "/usr/bin/ffprobe";
inline const std::string Ffmpeg = "/usr/bin/ffmpeg";

inline bool HaveMoviePeers() { return access(Ffprobe.c_str(), X_OK) == 0 && access(Ffmpeg.c_str(), X_OK) == 0; }

// The first video stream's fields: codec_name, codec_tag_string, width, height,
// r_frame_rate, nb_read_frames (frames counted by decoding); "error" holds ffprobe's
// complaints, empty when it read the file cleanly.
inline std::map<std::string, std::string> ProbeMovie(const std::string& file) {
    const CommandResult r = RunCommand(
        Quote(Ffprobe) + " -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames "
                         "-of default=nw=1 " +
        Quote(file) + " 2>" + Quote(file + ".probe-errors"));
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.Output);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    fields["error"] = ReadText(file + ".probe-errors");
    std::remove((file + ".probe-errors").c_str());
    return fields;
}

// One letter a packet of the first video stream: K for a key frame, _ for another.
inline std::string PacketKinds(const std::string& file) {
    const CommandResult r = RunCommand(Quote(Ffprobe) + " -v error -select_streams v:0 -show_entries packet=flags "
                                                        "-of csv=p=0 " +
                                       Quote(file));
    std::string kinds;
    std::istringstream lines(r.Output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) kinds += line[0] == 'K' ? 'K' : '_';
    return kinds;
}

// Every frame decoded as rows of B, G, R bytes, top-down, no padding; empty on failure.
inline std::vector<uint8_t> DecodeBgr(const std::string& file, const std::string& extra = "") {
    const std::string raw = file + ".bgr";
    const CommandResult r = RunCommand(Quote(Ffmpeg) + " -nostdin -v error -xerror -i " + Quote(file) + " " + extra +
                                       " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -y " + Quote(raw) + " 2>&1");
    std::vector<uint8_t> frames = r.ExitCode == 0 ? ReadFile(raw) : std::vector<uint8_t>{};
    std::remove(raw.c_str());
    return frames;
}

// ffmpeg's own encoding of raw B, G, R frames (top-down, no padding) into out.
inline bool EncodeWithFfmpeg(const std::string& raw, int width, int height, const std::string& codec,
                             const std::string& out) {
    return RunCommand(Quote(Ffmpeg) + " -nostdin -v error -f rawvideo -pix_fmt bgr24 -s " + std::to_string(width) +
                      "x" + std::to_string(height) + " -r 25 -i " + Quote(raw) + " " + codec + " -y " + Quote(out) +
                      " 2>&1")
               .ExitCode == 0;
}

// Peak signal-to-noise ratio of two equally long byte runs, in dB (99 when equal).
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0 || count == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

} // namespace vistrel::test
