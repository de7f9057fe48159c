#pragma once
// A private XDG world for handler lookups: HOME and the XDG config and data folders in a
// temporary folder (no desktop session), restored afterwards. xdg-mime run from the
// test sees the same world.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/support/TestSupport.h"

namespace vistrel::testing {

class TXdgTestFolder {
public:
    TXdgTestFolder() {
        Set("HOME", (dir_ / "home").string());
        Set("XDG_CONFIG_HOME", (dir_ / "config").string());
        Set("XDG_CONFIG_DIRS", (dir_ / "sysconfig").string());
        Set("XDG_DATA_HOME", (dir_ / "data").string());
        Set("XDG_DATA_DIRS", (dir_ / "sysdata").string());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_MENU_PREFIX", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DESKTOP_SESSION",
                                 "LXQT_SESSION_CONFIG", "DISPLAY", "WAYLAND_DISPLAY"})
            Unset(name);
        for (const char* sub : {"home", "config", "sysconfig", "data/applications", "sysdata/applications"})
            std::filesystem::create_directories(dir_ / sub);
    }
    ~TXdgTestFolder() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    TXdgTestFolder(const TXdgTestFolder&) = delete;
    TXdgTestFolder& operator=(const TXdgTestFolder&) = delete;

    std::filesystem::path operator/(const std::filesystem::path& p) const { return dir_ / p; }

    void Set(const std::string& name, const std::string& value) {
        Save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Save(name);
        unsetenv(name.c_str());
    }

    // A desktop entry under data/applications (or another folder below the tree).
    void WriteFile(const std::filesystem::path& relative, const std::string& text) const {
        std::filesystem::create_directories((dir_ / relative).parent_path());
        std::ofstream(dir_ / relative) << text;
    }
    void DesktopEntry(const std::filesystem::path& relative, const std::string& exec, const std::string& mimeTypes) {
        WriteFile(relative, "[Desktop Entry]\nType=Application\nName=Test\nExec=" + exec +
                                " %u\nMimeType=" + mimeTypes + "\n");
    }

    // `xdg-mime default desktop mime`, as a user registers a handler.
    void MakeDefault(const std::string& desktop, const std::string& mime) const {
        test::RunCommand("xdg-mime default " + test::Quote(desktop) + " " + test::Quote(mime) + " 2>&1");
    }
    // The oracle: `xdg-mime query default mime` names an application.
    static bool XdgMimeFindsDefault(const std::string& mime) {
        std::string out = test::RunCommand("xdg-mime query default " + test::Quote(mime) + " 2>/dev/null").Output;
        return out.find_first_not_of(" \t\r\n") != std::string::npos;
    }

private:
    void Save(const std::string& name) {
        if (saved_.count(name)) return;
        const char* value = std::getenv(name.c_str());
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }

    test::TempFolder temp_;
    std::filesystem::path dir_ = temp_.Path();
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace vistrel::testing
