/*
 * Builds the maker's contact record and holds it as constant fields limited in length.
 * MakerContactRecord copies the settings, and the TCopyright constructor passes each value through
 * Field, which cuts by characters and not bytes.
 */
#include "app/core/Copyright.h"

#include <cstdint>

#include "app/core/MakerSettings.h"

namespace vistrel {

std::string LeadingCharacters(std::string_view text, int count) {
    size_t i = 0;
    for (int n = 0; i < text.size() && n < count; ++n) {
        // Steps over one lead byte, then over its continuation bytes (10xxxxxx), so a character is
        // never split. For "São" and a count of 2, i goes 0, 1, 3 and the result is the three
        // bytes of "Sã". A count of 0 or less gives an empty text.
        ++i;
        while (i < text.size() && (uint8_t(text[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(text.substr(0, i));
}

TContactRecord MakerContactRecord() {
    TContactRecord r;
    r.CompanyName = MakerCompanyName;
    r.ContactName = MakerContactName;
    r.Street = MakerStreet;
    r.District = MakerDistrict;
    r.City = MakerCity;
    r.State = MakerState;
    r.PostalCode = MakerPostalCode;
    r.Phone1 = MakerPhone1;
    r.Phone2 = MakerPhone2;
    r.EMail = MakerEMail;
    r.WebAddress = MakerWebAddress;
    r.Country = MakerCountry;
    r.MailDomain = MakerMailDomain;
    return r;
}

namespace {
std::string Field(const std::string& value) { return LeadingCharacters(value, TCopyright::MaxFieldLength); }
} // namespace

TCopyright::TCopyright(const TContactRecord& record)
    : CompanyName(Field(record.CompanyName)),
      ContactName(Field(record.ContactName)),
      Street(Field(record.Street)),
      District(Field(record.District)),
      City(Field(record.City)),
      State(Field(record.State)),
      PostalCode(Field(record.PostalCode)),
      Phone1(Field(record.Phone1)),
      Phone2(Field(record.Phone2)),
      Reserved(Field(record.Reserved)),
      EMail(Field(record.EMail)),
      WebAddress(Field(record.WebAddress)),
      Country(Field(record.Country)),
      MailDomain(Field(record.MailDomain)) {}

} // namespace vistrel
