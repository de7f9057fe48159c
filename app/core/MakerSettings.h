#pragma once
// The maker's settings: contact record, link addresses and the texts of the splash.
// Plain defaults of our own; the program shows them and keeps no other copy.
#include <string_view>

namespace vistrel {

// The contact record of TCopyright, in its field order.
inline constexpr std::string_view MakerCompanyName = "Vistrel Sistemas de Imagem Médica";
inline constexpr std::string_view MakerContactName = "Equipe Vistrel";
inline constexpr std::string_view MakerStreet = "Rua Exemplo, 100";
inline constexpr std::string_view MakerDistrict = "Centro";
inline constexpr std::string_view MakerCity = "São Paulo";
inline constexpr std::string_view MakerState = "SP";
inline constexpr std::string_view MakerPostalCode = "01000-000";
inline constexpr std::string_view MakerPhone1 = "+55 11 0000-0000";
inline constexpr std::string_view MakerPhone2 = "+55 11 0000-0001";
inline constexpr std::string_view MakerEMail = "contato@vistrel.example";
// With its "http://" prefix: the link labels strip exactly that prefix.
inline constexpr std::string_view MakerWebAddress = "http://www.vistrel.example";
inline constexpr std::string_view MakerCountry = "Brasil";
inline constexpr std::string_view MakerMailDomain = "@vistrel.example";

// The two default addresses of a link label (without their scheme prefix).
inline constexpr std::string_view DefaultWebHost = "www.vistrel.example";
inline constexpr std::string_view DefaultEMailAddress = "contato@vistrel.example";

// The accreditation body's site (Help menu).
inline constexpr std::string_view AccreditationWebAddress = "http://www.acreditacao.example";

// The large label that completes the product logo, and the legal notice under it.
inline constexpr std::string_view ProductMark = "Vistrel";
inline constexpr std::string_view LegalNotice = "© Vistrel. Todos os direitos reservados.";

} // namespace vistrel
