/*
 * Splits, checks and formats host and port texts. Split does the parsing and returns a problem
 * text, empty on success; ParseHostEntry turns that text into an exception and TryParseHostEntry
 * into an empty result. PortProblem checks the port for both of them and for ParseHostPort.
 */
#include "dicom/client/HostEntry.h"

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr int LowestPort = 1;
constexpr int HighestPort = 65535;

// Empty when the text is a port; else why not.
std::string PortProblem(const std::string& text, int& port) {
    if (text.empty()) return "no port";
    const std::string range = " is outside " + IntToStr(LowestPort) + " to " + IntToStr(HighestPort);
    // decimal digits, a '-' at most before them
    const size_t first = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digit after it and counts as not a number.
    bool digits = text.size() > first;
    for (size_t i = first; i < text.size(); ++i) digits = digits && text[i] >= '0' && text[i] <= '9';
    if (!digits) return "the port \"" + text + "\" is not a number";
    // A negative number is reported as out of range. The length limit comes before StrToInt, so
    // the conversion sees five digits at most, 99999, and cannot overflow.
    if (first == 1 || text.size() > 5) return "the port " + text + range;
    port = StrToInt(text);
    if (port < LowestPort || port > HighestPort) return "the port " + text + range;
    return "";
}

// Empty when entry splits into host and port; else why not.
std::string Split(const std::string& entry, THostEntry& parsed) {
    // the last ':' outside brackets
    size_t colon = std::string::npos;
    // In "[::1]:104" the colons inside the brackets are passed over and the one at index 5 splits
    // the entry. "::1:104" splits at index 3, but its host "::1" still holds a colon and is
    // refused below.
    int depth = 0;
    for (size_t i = 0; i < entry.size(); ++i) {
        if (entry[i] == '[') ++depth;
        else if (entry[i] == ']' && depth > 0) --depth;
        else if (entry[i] == ':' && depth == 0) colon = i;
    }
    if (depth > 0) return "the \"[\" of an IPv6 address is not closed";
    if (colon == std::string::npos) return "no port; an entry is host:port, or [address]:port for an IPv6 address";
    std::string host = entry.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos)
        return "an IPv6 address is written [address]:port";
    // Catches what is left after one enclosing pair is dropped, such as "a[b]" or a doubled
    // "[[::1]]".
    if (host.find_first_of("[]") != std::string::npos) return "brackets that do not enclose the whole address";
    if (Trim(host).empty()) return "no host name before the port";
    const std::string problem = PortProblem(entry.substr(colon + 1), parsed.Port);
    if (!problem.empty()) return problem;
    parsed.Host = host;
    return "";
}

} // namespace

std::string FormatHostEntry(const std::string& host, int port) {
    // Gives "[::1]:104" for "::1" and 104, which ParseHostEntry splits back into the same two
    // values.
    const std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return text + ":" + IntToStr(port);
}

THostEntry ParseHostEntry(const std::string& entry) {
    THostEntry parsed;
    const std::string problem = Split(entry, parsed);
    if (!problem.empty()) throw EHostEntryError("Host list entry \"" + entry + "\": " + problem);
    return parsed;
}

std::optional<THostEntry> TryParseHostEntry(const std::string& entry) {
    THostEntry parsed;
    if (!Split(entry, parsed).empty()) return std::nullopt;
    return parsed;
}

int ParseHostPort(const std::string& text) {
    int port = 0;
    std::string problem = PortProblem(Trim(text), port);
    if (!problem.empty()) {
        // The problem texts start in lower case to follow "Host list entry ...: "; here the text
        // stands alone, so "no port" becomes "No port".
        if (problem[0] >= 'a' && problem[0] <= 'z') problem[0] = char(problem[0] - 'a' + 'A');
        throw EHostEntryError(problem);
    }
    return port;
}

std::string HostNameOf(const std::string& text) {
    std::string host = Trim(text);
    // Nothing is checked here: "[]" gives an empty name.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

} // namespace vistrel
