#pragma once
// The shared message table: 250 texts by slot number (slot 107 is empty).
// Constant data, readable from any thread.
#include <array>
#include <string_view>

namespace vistrel {

inline constexpr int KitMessageCount = 250;

extern const std::array<std::string_view, KitMessageCount> KitMessages;

} // namespace vistrel
