#pragma once
// TLutStore: the main window's colour-table store, a small in-memory table with the
// fields LUT_DATA (the bytes of a colour-table file; null when none) and LUT_NAME (the
// menu caption, at most 40 characters). Filled once from the colour-table files next to
// the program, read by the colour-table commands.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

struct TLutRow {
    // Empty data reads as null, as a blob field without bytes does.
    std::optional<std::vector<uint8_t>> LUT_DATA;
    std::string LUT_NAME;
};

// The colour-table files the program looks for, in menu order, with their captions.
struct TLutFile {
    std::string_view FileName;
    std::string_view Name;
};
extern const TLutFile LutFiles[11];

class TLutStore {
public:
    static constexpr size_t NameSize = 40;
    // What a colour table is read from (the image object takes 3 x 256 bytes);
    // a longer file gives its first LutSize bytes.
    static constexpr size_t LutSize = 768;

    bool Active() const { return active_; }
    void Open() { active_ = true; }
    // Drops the rows.
    void Close();

    // Appends a row (the name cut to NameSize bytes). The store must be open.
    TLutRow& Append(std::string_view name, std::vector<uint8_t> data);
    int RowCount() const { return int(rows_.size()); }
    // nullptr outside 0 .. RowCount() - 1.
    const TLutRow* Row(int index) const;
    // The first row with that name; nullptr when none.
    const TLutRow* FindByName(std::string_view name) const;

    // Opens the store and appends a row for each file of LutFiles present in folder (a
    // regular file), in that order, with at most LutSize of its bytes. Unreadable files
    // are skipped. Returns the number of rows appended.
    int LoadFolder(const std::filesystem::path& folder);

private:
    bool active_ = false;
    std::vector<TLutRow> rows_;
};

// A file's first bytes, at most limit; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> ReadFileHead(const std::filesystem::path& file, size_t limit);

} // namespace vistrel
