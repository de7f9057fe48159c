#pragma once
// The "host:port" entries of a connection's host list and of the host dialogs. An
// address that holds ':' (IPv6) is written "[address]:port"; an entry splits at its last
// ':' outside brackets. Used by the retry procedure of TPlmDicomConnection and by the
// retry and New Host dialogs.
#include <optional>
#include <string>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

VISTREL_EXCEPTION(EHostEntryError, Exception);

struct THostEntry {
    std::string Host;
    int Port = 0;
    bool operator==(const THostEntry&) const = default;
};

// host:port, the host in brackets when it holds ':'.
std::string FormatHostEntry(const std::string& host, int port);
// Raises EHostEntryError naming the entry when it has no host, no port, a port that is
// not a number or one outside 1 to 65535, or an unclosed '['.
THostEntry ParseHostEntry(const std::string& entry);
// The same without raising: nothing for an entry that ParseHostEntry refuses.
std::optional<THostEntry> TryParseHostEntry(const std::string& entry);
// A port typed in a dialog (blanks around it ignored): raises EHostEntryError when it is
// not a number or lies outside 1 to 65535.
int ParseHostPort(const std::string& text);
// A host name typed in a dialog: trimmed, and the brackets of "[address]" dropped.
std::string HostNameOf(const std::string& text);

} // namespace vistrel
