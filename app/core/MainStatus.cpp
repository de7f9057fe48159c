/*
 * Supplies the main window with path helpers and status bar texts. The program's folder is derived
 * from the link /proc/self/exe, and a failure there travels on as an empty string. The disk gauge
 * and the memory figure are computed from plain numbers or text passed in, and give nullopt
 * instead of a misleading percentage when the input is unusable.
 */
#include "app/core/MainStatus.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

std::string GetProgramFile() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.string();
}

std::string FolderOfFile(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    // The slash is kept, so "/opt/x" gives "/opt/" and a file in the root folder gives "/".
    return file.substr(0, slash + 1);
}

std::string GetProgramFolder() { return FolderOfFile(GetProgramFile()); }

std::string AddTrailingBackslash(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

std::string PadNumberWithZeros(int64_t number, int width) {
    std::string text = IntToStr(number);
    // Longer text is never cut: with width 4, 7 becomes "0007" and 12345 stays as it is.
    if (int(text.size()) < width) text.insert(0, size_t(width) - text.size(), '0');
    return text;
}

std::string OpenUrlErrorText(int code) {
    switch (code) {
    case 0:
        return "Memória insuficiente para acessar a URL.";
    case 2:
        return "Endereço URL não encontrado.";
    case 3:
        return "Diretório não encontrado.";
    case 11:
        return "Formato inválido de arquivo.";
    default:
        return {};
    }
}

std::string LoadingCaption(int loadedCount) { return "Lendo: " + IntToStr(loadedCount); }

const std::string_view ShortMonthNames[12] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                              "jul", "ago", "set", "out", "nov", "dez"};

std::string StatusDateText(TDateTime value) {
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    const char separator = FormatSettings().DateSeparator;
    // The month name comes from the table here, indexed from 0 while the decoded month counts from
    // 1. In the format string "nn" stands for the minutes.
    return FormatDateTime("dd", value) + separator + std::string(ShortMonthNames[month - 1]) + separator +
           FormatDateTime("yyyy hh:nn", value);
}

std::optional<TDiskGauge> DiskGaugeOf(int64_t totalSpace, int64_t freeSpace) {
    // These bounds keep the percentage within 0 to 100 and rule out a division by zero.
    if (totalSpace <= 0 || freeSpace < 0 || freeSpace > totalSpace) return std::nullopt;
    const int64_t used = totalSpace - freeSpace;
    // used x 100 can pass 64 bits for the largest volumes
    const int p = int(static_cast<__int128>(used) * 100 / totalSpace);
    TDiskGauge gauge;
    gauge.TotalParts = totalSpace;
    // Subtracting the truncated used share rounds the free share up: total 3 with 1 free gives p =
    // 66 and shows 34, where dividing the free space directly would give 33.
    gauge.Percent = 100 - p;
    gauge.Hint = "Espaço Livre em Disco: " + IntToStr(100 - p) + "%";
    return gauge;
}

namespace {

// The value in kB of the line "key: value kB"; nullopt when there is none.
std::optional<uint64_t> MemInfoValue(std::string_view text, std::string_view key) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The colon must follow the key at once, so a longer name that merely begins with the key
        // does not match.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
        size_t digits = key.size() + 1;
        while (digits < line.size() && line[digits] == ' ') ++digits;
        uint64_t value = 0;
        // Parsing stops at the first character that is no digit, which leaves the " kB" unread. A
        // missing or overflowing number gives nullopt.
        auto [ptr, ec] = std::from_chars(line.data() + digits, line.data() + line.size(), value);
        if (ec != std::errc() || ptr == line.data() + digits) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<int> FreeMemoryPercent(std::string_view meminfo) {
    const auto total = MemInfoValue(meminfo, "MemTotal");
    const auto available = MemInfoValue(meminfo, "MemAvailable");
    if (!total || !available || *total == 0) return std::nullopt;
    // Capping at the total keeps the result at 100 or below even if the text reports more
    // available than total memory.
    const uint64_t shown = *available < *total ? *available : *total;
    return int(static_cast<unsigned __int128>(shown) * 100 / *total);
}

std::optional<int> FreeMemoryPercentOfFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // Files under /proc report a size of 0, so the stream is read to its end rather than by file
    // size.
    text << in.rdbuf();
    return FreeMemoryPercent(text.str());
}

} // namespace vistrel
