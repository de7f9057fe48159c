#pragma once
// Percent-encoding of the texts put into web addresses (WADO and HTTP requests of the
// network client): RFC 3986's unreserved bytes stay, every other byte becomes %XX.
#include <string>
#include <string_view>

namespace vistrel {

// "A"-"Z", "a"-"z", "0"-"9", "-", ".", "_" and "~" are kept; every other byte, GBK and
// UTF-8 bytes included, is written as "%" and two upper-case hex digits.
std::string PercentEncode(std::string_view text);

} // namespace vistrel
