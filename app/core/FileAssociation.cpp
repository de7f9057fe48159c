/*
 * Makes the program the user's default application for DICOM files by writing two text files.
 * RegisterFileAssociation first builds a desktop entry and stores it under the data folder, then
 * reads mimeapps.list, has SetDefaultApplication edit its text and writes it back. The text
 * functions work on strings alone; the file access lies in RegisterFileAssociation, ReplaceFile
 * and the icon lookup. Both files go through ReplaceFile, which swaps in a finished temporary
 * file.
 */
#include "app/core/FileAssociation.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace vistrel {

std::string AssociationDesktopId(std::string_view extension) {
    return "vistrel-" + std::string(extension) + "file.desktop";
}

std::string DesktopValueEscape(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        // Only a blank at the very start needs the escape, because readers of the format drop
        // blanks after the "=".
        case ' ':
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string DesktopExecArgument(std::string_view argument) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument is quoted too, otherwise it would vanish from the command line.
    bool quote = argument.empty();
    for (char c : argument)
        if (reserved.find(c) != std::string_view::npos) quote = true;
    std::string arg;
    if (quote) arg += '"';
    // Two layers of escaping follow, and their order matters. For a$b this loop gives "a\$b" in
    // quotes, and the loop below doubles the backslash to "a\\$b". A backslash in the argument
    // therefore ends up as four. A percent sign is doubled because a single one starts a field
    // code such as %f.
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
        arg += c;
        if (c == '%') arg += '%';
    }
    if (quote) arg += '"';
    // the key's value is a string: its backslashes are escaped once more
    std::string out;
    for (char c : arg) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string AssociationDesktopEntry(const std::string& programPath, const std::string& iconPath) {
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Vistrel\n"
                        "Exec=" +
                        DesktopExecArgument(programPath) + " %f\n";
    if (!iconPath.empty()) entry += "Icon=" + DesktopValueEscape(iconPath) + "\n";
    entry += "MimeType=" + std::string(DicomMimeType) + ";\n";
    entry += "NoDisplay=true\n";
    return entry;
}

namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    // The pieces are views into text, so text must outlive them. A final newline adds no empty
    // last line, and a "\r" before a newline stays part of its line.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string_view TrimView(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool IsGroupHeader(std::string_view line) {
    line = TrimView(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The key of a "key=value" line (blanks around the key dropped); "" for other lines.
std::string_view KeyOf(std::string_view line) {
    const std::string_view trimmed = TrimView(line);
    // Comments and group headers are ruled out first, since either may contain "=" and would
    // otherwise yield a key.
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == '[') return {};
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    return TrimView(line.substr(0, eq));
}

std::filesystem::path FromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // Only an absolute path is accepted; a relative or empty value counts as unset and leads to
    // the fallback under HOME.
    if (value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw EFileAssociationError(std::string("Neither ") + variable + " nor HOME is set");
    return std::filesystem::path(home) / fallback;
}

// Replaces file with text through a temporary file beside it, so an old file is never
// left half written.
void ReplaceFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary file sits in the target's folder so that the rename stays within one file
    // system, where it replaces the target in one step. The process id in the name keeps two
    // running instances from writing to the same temporary file.
    const std::filesystem::path temp =
        file.parent_path() / ("." + file.filename().string() + "." + std::to_string(getpid()) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw EFileAssociationError("Cannot create " + temp.string());
        out << text;
        // Flushing brings buffered write errors, such as a full disk, to light here, before the
        // old file is replaced. The enclosing block then closes the stream ahead of the rename.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            throw EFileAssociationError("Cannot write " + temp.string());
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw EFileAssociationError("Cannot replace " + file.string() + ": " + ec.message());
    }
}

} // namespace

std::string SetDefaultApplication(std::string_view mimeapps, std::string_view mime, std::string_view desktopId) {
    const std::string key = std::string(mime) + "=" + std::string(desktopId) + ";";
    std::vector<std::string_view> lines = SplitLines(mimeapps);
    // where the group starts and where its last non-blank line is
    int group = -1, last = -1;
    for (int i = 0; i < int(lines.size()); ++i) {
        if (IsGroupHeader(lines[size_t(i)])) {
            // Only the first such group is edited; the next header of any kind ends it, so the
            // same key in later groups is left alone.
            if (group >= 0) break;
            if (TrimView(lines[size_t(i)]) == "[Default Applications]") group = last = i;
            continue;
        }
        if (group < 0) continue;
        if (!TrimView(lines[size_t(i)]).empty()) last = i;
    }
    std::string out;
    auto put = [&out](std::string_view line) {
        out.append(line);
        out += '\n';
    };
    if (group < 0) {
        for (std::string_view line : lines) put(line);
        // One blank line separates the new group from existing text, unless that text already ends
        // in one. A non-empty out means lines is non-empty, so back() is valid here.
        if (!out.empty() && !TrimView(lines.back()).empty()) out += '\n';
        put("[Default Applications]");
        put(key);
        return out;
    }
    bool replaced = false;
    for (int i = 0; i < int(lines.size()); ++i) {
        std::string_view line = lines[size_t(i)];
        // The first line with this key is replaced, and further duplicates within the group are
        // dropped, leaving exactly one.
        if (i > group && i <= last && KeyOf(line) == mime) {
            if (!replaced) put(key);
            replaced = true;
            continue;
        }
        put(line);
        // Reached only if no line of the group held the key. For a group without entries last
        // equals group, so the key follows the header directly.
        if (i == last && !replaced) put(key);
    }
    return out;
}

std::filesystem::path UserDataHome() { return FromEnvironment("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path UserConfigHome() { return FromEnvironment("XDG_CONFIG_HOME", ".config"); }

std::string ProgramIconFile(const std::string& programPath) {
    const std::filesystem::path icon = std::filesystem::path(programPath).parent_path() / "vistrel.png";
    std::error_code ec;
    // With the error code passed, a failed query counts as no icon instead of raising, and the
    // entry is then written without an Icon line.
    return std::filesystem::is_regular_file(icon, ec) ? icon.string() : std::string();
}

void RegisterFileAssociation(std::string_view extension, const std::string& programPath) {
    if (programPath.empty()) throw EFileAssociationError("The program's path is unknown");
    const std::string id = AssociationDesktopId(extension);
    // The entry is written before the list that refers to it, so a failure here leaves the user's
    // default unchanged.
    ReplaceFile(UserDataHome() / "applications" / id,
                AssociationDesktopEntry(programPath, ProgramIconFile(programPath)));

    std::filesystem::path list = UserConfigHome() / "mimeapps.list";
    // a list kept as a link (a dotfile manager's) is written where the link leads, so
    // the link stays
    std::error_code linkError;
    // The rename in ReplaceFile would replace the link itself, hence the walk to its end. The
    // limit of 40 hops stops a ring of links, and a relative target is resolved against the folder
    // of the link that holds it.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(list, linkError); ++hops) {
        const std::filesystem::path target = std::filesystem::read_symlink(list, linkError);
        if (linkError) break;
        list = target.is_absolute() ? target : list.parent_path() / target;
    }
    std::string old;
    std::error_code ec;
    if (std::filesystem::exists(list, ec)) {
        std::ifstream in(list, std::ios::binary);
        // Going on with empty text would wipe the user's other defaults, so an existing list that
        // cannot be opened stops the registration. A list that does not exist simply starts empty.
        if (!in) throw EFileAssociationError("Cannot read " + list.string());
        std::ostringstream text;
        text << in.rdbuf();
        old = text.str();
    }
    ReplaceFile(list, SetDefaultApplication(old, DicomMimeType, id));
}

} // namespace vistrel
