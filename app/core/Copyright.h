#pragma once
// TCopyright: the maker's contact record shown by the splash. Fourteen text fields of at
// most 255 characters each, filled once from the maker's settings (MakerSettings.h).
#include <string>
#include <string_view>

#include "platform/runtime/Events.h"

namespace vistrel {

struct TContactRecord {
    std::string CompanyName;
    std::string ContactName;
    std::string Street;
    std::string District;
    std::string City;
    std::string State;
    std::string PostalCode;
    std::string Phone1;
    std::string Phone2;
    std::string Reserved;
    std::string EMail;
    std::string WebAddress;  // with its "http://" prefix
    std::string Country;
    std::string MailDomain;  // beginning with "@"
};

// The record of the maker's settings (Reserved empty).
TContactRecord MakerContactRecord();

class TCopyright : public TObject {
public:
    static constexpr int MaxFieldLength = 255;

    // Each field of record, kept to MaxFieldLength characters (UTF-8).
    explicit TCopyright(const TContactRecord& record = MakerContactRecord());

    const std::string CompanyName;
    const std::string ContactName;
    const std::string Street;
    const std::string District;
    const std::string City;
    const std::string State;
    const std::string PostalCode;
    const std::string Phone1;
    const std::string Phone2;
    const std::string Reserved;
    const std::string EMail;
    const std::string WebAddress;
    const std::string Country;
    const std::string MailDomain;
};

// At most count characters of a UTF-8 text, cut at a character boundary.
std::string LeadingCharacters(std::string_view text, int count);

} // namespace vistrel
