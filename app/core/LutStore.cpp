/*
 * Keeps colour tables in memory as rows of name and bytes. LoadFolder opens the store and goes
 * through the fixed file list, reading the head of each file found and passing it to Append; Row
 * and FindByName then look the rows up. Rows can be added only while the store is open, and
 * closing it discards them.
 */
#include "app/core/LutStore.h"

#include <fstream>
#include <system_error>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

const TLutFile LutFiles[11] = {
    {"blackbdy.lut", "Blackbdy"}, {"cardiac.lut", "Cardiac"},   {"flow.lut", "Flow"},
    {"ge_color.lut", "Ge_Color"}, {"gold.lut", "Gold"},         {"hotiron.lut", "HotIron"},
    {"nih.lut", "Nih"},           {"nih_fire.lut", "Nih_Fire"}, {"nih_ice.lut", "Nih_Ice"},
    {"x_hot.lut", "X_Hot"},       {"x_rain.lut", "X_Rain"},
};

void TLutStore::Close() {
    rows_.clear();
    active_ = false;
}

TLutRow& TLutStore::Append(std::string_view name, std::vector<uint8_t> data) {
    if (!active_) throw EInvalidOperation("Cannot perform this operation on a closed dataset");
    TLutRow row;
    row.LUT_NAME = std::string(name.substr(0, NameSize));
    // Without bytes LUT_DATA stays nullopt, so an empty file still gets a row, but with null data.
    if (!data.empty()) row.LUT_DATA = std::move(data);
    rows_.push_back(std::move(row));
    // The reference and any row pointer handed out earlier can become invalid at the next Append,
    // when the vector grows, and do so on Close.
    return rows_.back();
}

const TLutRow* TLutStore::Row(int index) const {
    if (index < 0 || index >= RowCount()) return nullptr;
    return &rows_[size_t(index)];
}

const TLutRow* TLutStore::FindByName(std::string_view name) const {
    for (const TLutRow& row : rows_)
        if (row.LUT_NAME == name) return &row;
    return nullptr;
}

int TLutStore::LoadFolder(const std::filesystem::path& folder) {
    Open();
    int added = 0;
    for (const TLutFile& lut : LutFiles) {
        const std::filesystem::path file = folder / lut.FileName;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) continue;
        auto bytes = ReadFileHead(file, LutSize);
        if (!bytes) continue;
        Append(lut.Name, std::move(*bytes));
        ++added;
    }
    return added;
}

std::optional<std::vector<uint8_t>> ReadFileHead(const std::filesystem::path& file, size_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(limit));
    // A file shorter than limit sets the end and fail flags but not bad, so it is accepted and cut
    // to the bytes actually read.
    if (in.bad()) return std::nullopt;
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

} // namespace vistrel
