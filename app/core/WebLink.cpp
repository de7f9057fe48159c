/*
 * Finds out whether the desktop can open web or mail addresses and keeps the state of a link label
 * that depends on the answer. The search goes through the XDG folders, from mimeapps.list to
 * defaults.list and mimeinfo.cache and finally the desktop files, and stops at the first handler
 * found. TWebLink asks through its query and keeps the answer in hasHandler_, which IsLink reads.
 * A change of address runs through UpdateText, SetShownText and UpdateHint and ends in
 * OnTextChange; a change of look ends in OnLookChange.
 */
#include "app/core/WebLink.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "app/core/MakerSettings.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace fs = std::filesystem;

namespace {

// An unset variable reads as empty, since a std::string must not be built from a null pointer.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The entries of a colon list, empty ones dropped.
std::vector<std::string> SplitList(const std::string& list, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(separator, start);
        if (end == std::string::npos) end = list.size();
        // Two neighbouring separators or one at the end add nothing: "a::b:" gives a and b.
        if (end > start) parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A variable's folder list, or its default when unset or empty.
std::vector<std::string> FolderList(const char* variable, const std::string& fallback) {
    std::string value = Env(variable);
    return SplitList(value.empty() ? fallback : value, ':');
}

// The user's folders come before the system's. The order is the order of precedence, because the
// searches stop at the first match.
std::vector<std::string> ConfigFolders() {
    std::vector<std::string> folders = FolderList("XDG_CONFIG_HOME", Env("HOME") + "/.config");
    for (auto& f : FolderList("XDG_CONFIG_DIRS", "/etc/xdg")) folders.push_back(f);
    return folders;
}

std::vector<std::string> DataFolders() {
    std::vector<std::string> folders = FolderList("XDG_DATA_HOME", Env("HOME") + "/.local/share");
    for (auto& f : FolderList("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/")) folders.push_back(f);
    return folders;
}

bool IsFile(const fs::path& path) {
    // The error_code form reports a missing or unreadable path as false instead of throwing;
    // IsFolder does the same.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A file that cannot be opened gives no lines, so callers need no separate check. A trailing
// carriage return is dropped, which keeps it out of the values cut from the line.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An executable named by the first word of an Exec line: a path, or a name on PATH.
bool ExecutableExists(const std::string& command) {
    if (command.empty()) return false;
    // A command with a slash is taken as a path and not looked up on PATH. IsFile is needed beside
    // access, since folders usually have the execute bit as well.
    if (command.find('/') != std::string::npos) return IsFile(command) && ::access(command.c_str(), X_OK) == 0;
    for (const auto& folder : SplitList(Env("PATH"), ':')) {
        fs::path candidate = fs::path(folder) / command;
        if (IsFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// The first desktop file of that name in the data folders (vendor-app.desktop also as
// vendor/app.desktop, and one folder down).
std::optional<fs::path> FindDesktopFile(const std::string& desktop) {
    // A desktop id is a bare file name, so one with a slash matches nothing.
    if (desktop.empty() || desktop.find('/') != std::string::npos) return std::nullopt;
    for (const auto& data : DataFolders()) {
        const fs::path apps = fs::path(data) / "applications";
        if (!IsFolder(apps)) continue;
        const size_t lastDash = desktop.rfind('-');
        if (lastDash != std::string::npos) {
            fs::path vendored = apps / desktop.substr(0, lastDash) / desktop.substr(desktop.find('-') + 1);
            if (IsFile(vendored)) return vendored;
        }
        if (IsFile(apps / desktop)) return apps / desktop;
        std::error_code ec;
        // Each step reports through ec, so a folder that cannot be read ends its own scan and the
        // search goes on with the next data folder.
        for (fs::directory_iterator it(apps, ec), end; !ec && it != end; it.increment(ec))
            if (IsFolder(it->path()) && IsFile(it->path() / desktop)) return it->path() / desktop;
    }
    return std::nullopt;
}

// A desktop id whose file is installed and whose program exists.
bool DesktopEntryRuns(const std::string& desktop) {
    std::optional<fs::path> file = FindDesktopFile(desktop);
    if (!file) return false;
    for (const auto& line : ReadLines(*file)) {
        if (!StartsWith(line, "Exec")) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // Besides Exec itself a key with a bracketed suffix such as Exec[pt] is accepted; other
        // keys that merely begin with Exec are passed over. The first accepted line decides the
        // result.
        if (key != "Exec" && !(key.size() >= 6 && key[4] == '[' && key.back() == ']')) continue;
        std::string command = Trim(line.substr(eq + 1));
        // Drops the arguments: "viewer %u" becomes "viewer". Without a blank, find_first_of
        // returns npos and the whole text stays.
        command = command.substr(0, command.find_first_of(" \t"));
        return ExecutableExists(command);
    }
    return false;
}

// The first entry for mime in the [Default Applications] group of a mimeapps.list.
std::string DefaultEntry(const fs::path& list, const std::string& mime) {
    // Tracks the current group, because the same mime key can also stand in other groups, where it
    // does not name the default.
    bool inDefault = false;
    for (const auto& line : ReadLines(list)) {
        if (StartsWith(line, "[Default Applications]")) {
            inDefault = true;
        } else if (StartsWith(line, "[")) {
            inDefault = false;
        } else if (inDefault && StartsWith(line, mime + "=")) {
            std::string value = line.substr(mime.size() + 1);
            // Of "a.desktop;b.desktop" only a.desktop is returned; with no semicolon the whole
            // value is.
            return value.substr(0, value.find(';'));
        }
    }
    return "";
}

bool MimeAppsListNamesHandler(const fs::path& folder, const std::string& mime) {
    std::vector<std::string> prefixes;
    // XDG_CURRENT_DESKTOP set to "X:Y" makes the search try x-mimeapps.list, y-mimeapps.list and
    // then the plain mimeapps.list added by the empty prefix.
    for (const auto& desktop : SplitList(Env("XDG_CURRENT_DESKTOP"), ':')) prefixes.push_back(LowerCase(desktop) + "-");
    prefixes.push_back("");
    for (const auto& prefix : prefixes) {
        const fs::path list = folder / (prefix + "mimeapps.list");
        if (!IsFile(list)) continue;
        std::string entry = DefaultEntry(list, mime);
        // An entry whose program is not there does not end the search; the next list still gets
        // its turn.
        if (!entry.empty() && DesktopEntryRuns(entry)) return true;
    }
    return false;
}

// The first line naming mime in defaults.list, then in mimeinfo.cache: its first entry.
bool CacheNamesHandler(const fs::path& apps, const std::string& prefix, const std::string& mime) {
    for (const char* name : {"defaults.list", "mimeinfo.cache"}) {
        const fs::path file = apps / (prefix + name);
        if (!IsFile(file)) continue;
        for (const auto& line : ReadLines(file)) {
            if (line.find(mime + "=") == std::string::npos) continue;
            std::string value = line.substr(line.find('=') + 1);
            value = value.substr(0, value.find('='));
            // The first line that names the type settles the answer, even when its value is empty.
            // Only the presence of an entry counts here; whether its program exists is not
            // checked.
            return !value.substr(0, value.find(';')).empty();
        }
    }
    return false;
}

bool DesktopEntryListsType(const fs::path& folder, const std::string& mime, int depth) {
    // Bounds the recursion, since IsFolder follows symbolic links and a link to a parent folder
    // would otherwise lead round in circles.
    if (depth > 8) return false;
    std::error_code ec;
    std::vector<fs::path> subfolders;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (IsFolder(p)) {
            subfolders.push_back(p);
        } else if (p.extension() == ".desktop") {
            // The semicolon closes the type name, so a search for the http scheme does not match a
            // line that lists only https.
            for (const auto& line : ReadLines(p))
                if (line.find(mime + ";") != std::string::npos) return true;
        }
    }
    // Subfolders are entered only after the folder's own desktop files have given no match.
    for (const auto& sub : subfolders)
        if (DesktopEntryListsType(sub, mime, depth + 1)) return true;
    return false;
}

} // namespace

// Sources are asked in order of precedence: the configuration folders, the same lists in the data
// folders, the cache files with and without the menu prefix, and last the desktop files, which
// takes the most reading.
bool HasDefaultSchemeHandler(std::string_view scheme) {
    if (scheme.empty()) return false;
    const std::string mime = "x-scheme-handler/" + std::string(scheme);
    for (const auto& folder : ConfigFolders())
        if (MimeAppsListNamesHandler(folder, mime)) return true;
    const std::vector<std::string> data = DataFolders();
    for (const auto& folder : data)
        if (MimeAppsListNamesHandler(fs::path(folder) / "applications", mime)) return true;
    const std::string menuPrefix = Env("XDG_MENU_PREFIX");
    for (const auto& folder : data)
        for (const auto& prefix : {menuPrefix, std::string()})
            if (CacheNamesHandler(fs::path(folder) / "applications", prefix, mime)) return true;
    for (const auto& folder : data)
        if (DesktopEntryListsType(fs::path(folder) / "applications", mime, 0)) return true;
    return false;
}

bool HasLinkHandler(TWebLabelLinkType type) {
    return HasDefaultSchemeHandler(type == TWebLabelLinkType::mailto ? "mailto" : "http");
}

// The handler is queried before UpdateLook because IsLink needs hasHandler_ for an Auto label.
// urlAsHint_ is assigned directly, so the hint is not computed again until the next UpdateHint.
TWebLink::TWebLink(THandlerQuery query) : query_(std::move(query)) {
    CheckLinkHandler();
    SetURL(std::string(DefaultWebHost));
    UpdateLook();
    urlAsHint_ = true;
}

void TWebLink::SetURL(const std::string& value) {
    if (value == url_) return;
    if (value.find('@') != std::string::npos) linkType_ = TWebLabelLinkType::mailto;
    if (value.find('/') != std::string::npos) linkType_ = TWebLabelLinkType::http;
    const std::string head = LowerCase(std::string_view(value).substr(0, 7));
    // Both prefixes are seven characters long, so one cut serves either. url_ holds the address
    // without its prefix, which UpdateText and ClickAddress put back according to linkType_.
    url_ = head == "mailto:" || head == "http://" ? value.substr(7) : value;
    UpdateText();
}

void TWebLink::SetURLAsHint(bool value) {
    if (value == urlAsHint_) return;
    urlAsHint_ = value;
    UpdateHint();
}

void TWebLink::SetShowPrefix(bool value) {
    if (value == showPrefix_) return;
    showPrefix_ = value;
    UpdateText();
}

void TWebLink::SetLabelType(TWebLabelType value) {
    if (value == labelType_) return;
    labelType_ = value;
    UpdateLook();
}

void TWebLink::SetLinkType(TWebLabelLinkType value) {
    if (value == linkType_) return;
    linkType_ = value;
    CheckLinkHandler();
    // A default address is exchanged for the default of the new type, while an address set by the
    // caller stays. The two conditions need different types, so the second cannot undo the first.
    if (value == TWebLabelLinkType::http && url_ == DefaultEMailAddress) url_ = DefaultWebHost;
    if (value == TWebLabelLinkType::mailto && url_ == DefaultWebHost) url_ = DefaultEMailAddress;
    UpdateText();
}

void TWebLink::SetCaption(const std::string& value) {
    // From here on the caption no longer follows the address, even if it was set to an empty text;
    // shownText_ still does and feeds the hint.
    captionSet_ = true;
    caption_ = value;
    TextChanged();
}

bool TWebLink::IsLink() const {
    // A Link label is a link whatever the query said, an Auto label only with a handler, and other
    // types are not links.
    return labelType_ == TWebLabelType::Link || (labelType_ == TWebLabelType::Auto && hasHandler_);
}

std::string TWebLink::ClickAddress() const {
    // An empty result means a click has nothing to open. Otherwise the prefix is present
    // regardless of showPrefix_, which affects the shown text alone.
    if (!IsLink()) return "";
    return (linkType_ == TWebLabelLinkType::mailto ? "mailto:" : "http://") + url_;
}

// An empty query counts as no handler, and the test before the call keeps an empty std::function
// from throwing.
void TWebLink::CheckLinkHandler() { hasHandler_ = query_ && query_(linkType_); }

void TWebLink::UpdateText() {
    if (!showPrefix_) {
        SetShownText(url_);
        return;
    }
    SetShownText((linkType_ == TWebLabelLinkType::mailto ? "mailto:" : "http://") + url_);
}

void TWebLink::SetShownText(const std::string& text) {
    if (!captionSet_) caption_ = text;
    shownText_ = text;
    // Runs after shownText_ is stored because the hint is taken from it. The notification at the
    // end of UpdateHint therefore finds caption, text and hint already up to date.
    UpdateHint();
}

void TWebLink::UpdateHint() {
    hint_ = urlAsHint_ ? shownText_ : "";
    TextChanged();
}

void TWebLink::UpdateLook() {
    if (IsLink())
        look_ = {clBlue32, true, true};
    else
        look_ = {clGray32, false, false};
    // Called after look_ is assigned, so a listener reads the new look; it also fires when the
    // look came out the same.
    if (OnLookChange) OnLookChange();
}

void TWebLink::TextChanged() {
    if (OnTextChange) OnTextChange();
}

} // namespace vistrel
