#pragma once
// The main window's Qt-free parts: the routines of its unit (program folder, paths,
// zero padding, link errors) and the texts of its status bar (load count, date, disk
// gauge, free memory).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/DateTime.h"

namespace vistrel {

// The program file's full name (native bytes); "" when it cannot be found.
std::string GetProgramFile();
// The folder of the program file with a closing "/"; "" when it cannot be found.
std::string GetProgramFolder();
// The folder of file with a closing "/"; "" for a name without a folder.
std::string FolderOfFile(const std::string& file);
// path with "/" appended unless it is empty or already ends with "/".
std::string AddTrailingBackslash(const std::string& path);
// The decimal text of number with "0" put in front until it has width characters.
std::string PadNumberWithZeros(int64_t number, int width);
// The shell's "open" result codes that have a text: 0, 2, 3 and 11; "" for the others.
std::string OpenUrlErrorText(int code);

// The texts of the program's start when its folder is unknown.
inline constexpr std::string_view ProgramFolderUnknownText =
    "Não foi possível executar o Vistrel na sua máquina.\r\r"
    "A aplicação será finalizada.";

// RzStatusPaneCount: "Lendo: n" while loading, "Carregamento OK" after.
std::string LoadingCaption(int loadedCount);
inline constexpr std::string_view LoadedCaption = "Carregamento OK";

// "jan" .. "dez": the month abbreviations of the format settings.
extern const std::string_view ShortMonthNames[12];
// RzGlyphStatusHoje: "dd/mmm/yyyy hh:mm" (the date separator of the settings).
std::string StatusDateText(TDateTime value);

// RzProgressBar from a drive's sizes: the gauge's total parts, its percent (free space,
// 100 - p with p the integer part of used x 100 / total) and its hint. nullopt for a
// total of 0 or below, or a free space outside 0 .. total.
struct TDiskGauge {
    int64_t TotalParts = 0;
    int Percent = 0;
    std::string Hint;
};
std::optional<TDiskGauge> DiskGaugeOf(int64_t totalSpace, int64_t freeSpace);

// MemAvailable in percent of MemTotal (integer part) from the text of /proc/meminfo;
// nullopt when either line is missing or MemTotal is 0.
std::optional<int> FreeMemoryPercent(std::string_view meminfo);
// The same from a file; nullopt when it cannot be read.
std::optional<int> FreeMemoryPercentOfFile(const std::string& file);

} // namespace vistrel
