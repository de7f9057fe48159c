// The ".dcm" association: the desktop entry, its Exec quoting and the default in
// mimeapps.list, in a private XDG world. Oracles: xdg-mime and desktop-file-validate
// read what was written; the Exec values follow the Desktop Entry rules by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/core/FileAssociation.h"
#include "tests/app/XdgTestFolder.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using testing::TXdgTestFolder;

std::string Validate(const std::string& desktopFile) {
    return test::RunCommand("desktop-file-validate " + test::Quote(desktopFile) + " 2>&1; echo rc=$?").Output;
}

TEST(FileAssociation, ExecValuesFollowTheDesktopEntryRules) {
    // oracle: the Desktop Entry rules (quoting, the escapes inside quotes, "%%", then the
    // string escape of the value), applied by hand
    struct Case {
        const char* Path;
        // The value as it stands in the file; the C++ literal adds one more level, so four
        // backslashes in the source are two on disk.
        const char* Exec;
    };
    // Two layers of escaping stack up. For /opt/a\b the quoting turns one backslash into two, and
    // the string escape doubles each, giving four in the file. A double quote, dollar or backtick
    // gets one backslash from the quoting, which becomes two. A percent sign is doubled but does
    // not force quotes by itself, while a blank or an apostrophe forces quotes without being
    // escaped.
    const Case cases[] = {
        {"/opt/vistrel/vistrel", "/opt/vistrel/vistrel"},
        {"/opt/my viewer/vistrel", "\"/opt/my viewer/vistrel\""},
        {"/opt/a\"b/vistrel", "\"/opt/a\\\\\"b/vistrel\""},
        {"/opt/100%/vistrel", "/opt/100%%/vistrel"},
        {"/opt/a b%/vistrel", "\"/opt/a b%%/vistrel\""},
        {"/opt/$HOME/vistrel", "\"/opt/\\\\$HOME/vistrel\""},
        {"/opt/a\\b/vistrel", "\"/opt/a\\\\\\\\b/vistrel\""},
        {"/opt/a`b/vistrel", "\"/opt/a\\\\`b/vistrel\""},
        {"/opt/it's/vistrel", "\"/opt/it's/vistrel\""},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopExecArgument(c.Path), c.Exec) << c.Path;
}

TEST(FileAssociation, WrittenEntriesValidateAndNameTheProgram) {
    const char* paths[] = {"/opt/vistrel/vistrel", "/opt/my viewer/vistrel", "/opt/a\"b/vistrel",
                           "/opt/100%/vistrel",    "/opt/$HOME/vistrel",     "/opt/a\\b/vistrel"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        TXdgTestFolder xdg;
        RegisterFileAssociation("dcm", path);
        const std::string entry = (xdg / "data/applications/vistrel-dcmfile.desktop").string();
        // The exact match also rejects warnings, which the validator can print while still
        // returning 0.
        EXPECT_EQ(Validate(entry), "rc=0\n");
        // The %f stays outside the quoted argument, since a field code inside quotes would not be
        // expanded by the launcher.
        EXPECT_NE(test::ReadText(entry).find("Exec=" + DesktopExecArgument(path) + " %f\n"), std::string::npos);
        // Stderr is dropped so that only the answer itself is compared.
        EXPECT_EQ(test::RunCommand("xdg-mime query default application/dicom 2>/dev/null").Output,
                  "vistrel-dcmfile.desktop\n");
    }
}

TEST(FileAssociation, TheEntrysKeys) {
    TXdgTestFolder xdg;
    test::TempFolder program;
    // The content is not a real image: the presence of the file beside the program is enough for
    // the Icon key.
    test::WriteText(program / "vistrel.png", "png");
    RegisterFileAssociation("dcm", program / "vistrel");
    const std::string entry = test::ReadText((xdg / "data/applications/vistrel-dcmfile.desktop").string());
    // The whole text is compared, so the order of the keys counts too. The temporary path is
    // expected unquoted in Exec, which holds only while it contains no character that needs
    // quoting.
    EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=Vistrel\nExec=" + program.Path() +
                         "/vistrel %f\nIcon=" + program.Path() + "/vistrel.png\nMimeType=application/dicom;\n"
                                                                 "NoDisplay=true\n");
    // no icon file beside the program: no Icon key
    RegisterFileAssociation("dcm", "/opt/vistrel/vistrel");
    // This second registration overwrites the entry written above, so the missing key also shows
    // that nothing of the earlier entry is carried over.
    EXPECT_EQ(test::ReadText((xdg / "data/applications/vistrel-dcmfile.desktop").string()).find("Icon="),
              std::string::npos);
}

TEST(FileAssociation, OtherGroupsKeysAndCommentsOfMimeappsSurvive) {
    // oracle: the expected files, written by hand
    struct Case {
        const char* Name;
        const char* Before;
        const char* After;
    };
    // Only the key inside [Default Applications] may change: in the second row the same key under
    // [Added Associations] keeps other.desktop. A new key goes directly after the group's last
    // non-blank line, ahead of the blank line that separates the next group.
    const Case cases[] = {
        {"empty", "", "[Default Applications]\napplication/dicom=vistrel-dcmfile.desktop;\n"},
        {"replaced in place",
         "# mine\n[Default Applications]\ntext/plain=gedit.desktop;\napplication/dicom=other.desktop;\n"
         "image/png=eog.desktop;\n\n[Added Associations]\napplication/dicom=other.desktop;\n",
         "# mine\n[Default Applications]\ntext/plain=gedit.desktop;\napplication/dicom=vistrel-dcmfile.desktop;\n"
         "image/png=eog.desktop;\n\n[Added Associations]\napplication/dicom=other.desktop;\n"},
        {"added after the group's last line",
         "[Added Associations]\ntext/plain=a.desktop;\n[Default Applications]\n# comment\ntext/plain=b.desktop;\n\n"
         "[Removed Associations]\nimage/png=c.desktop;\n",
         "[Added Associations]\ntext/plain=a.desktop;\n[Default Applications]\n# comment\ntext/plain=b.desktop;\n"
         "application/dicom=vistrel-dcmfile.desktop;\n\n[Removed Associations]\nimage/png=c.desktop;\n"},
        {"group appended", "[Added Associations]\ntext/plain=a.desktop;\n",
         "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
         "application/dicom=vistrel-dcmfile.desktop;\n"},
        {"a key with blanks around it", "[Default Applications]\napplication/dicom = x.desktop;\n",
         "[Default Applications]\napplication/dicom=vistrel-dcmfile.desktop;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SetDefaultApplication(c.Before, "application/dicom", "vistrel-dcmfile.desktop"), c.After);
        TXdgTestFolder xdg;
        // For the "empty" row no file is written, so the registration also covers a missing list,
        // with the same result as an empty one.
        if (*c.Before) test::WriteText((xdg / "config/mimeapps.list").string(), c.Before);
        RegisterFileAssociation("dcm", "/opt/vistrel/vistrel");
        EXPECT_EQ(test::ReadText((xdg / "config/mimeapps.list").string()), c.After);
    }
}

TEST(FileAssociation, AMimeappsListThatIsALinkStaysALink) {
    // a dotfile manager keeps the list elsewhere and links it; oracle: xdg-mime reads
    // the default through the link, and the other group is still in the linked file
    TXdgTestFolder xdg;
    test::TempFolder dotfiles;
    fs::create_directories(dotfiles / "xdg");
    test::WriteText(dotfiles / "xdg/mimeapps.list", "[Added Associations]\ntext/plain=a.desktop;\n");
    fs::create_directories(xdg / "config");
    fs::create_symlink(dotfiles / "xdg/mimeapps.list", xdg / "config/mimeapps.list");
    RegisterFileAssociation("dcm", "/opt/vistrel/vistrel");
    // Renaming a new file over the link would leave a regular file here and the linked list out of
    // date.
    EXPECT_TRUE(fs::is_symlink(xdg / "config/mimeapps.list"));
    EXPECT_EQ(test::ReadText(dotfiles / "xdg/mimeapps.list"),
              "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
              "application/dicom=vistrel-dcmfile.desktop;\n");
    EXPECT_EQ(test::RunCommand("xdg-mime query default application/dicom 2>/dev/null").Output,
              "vistrel-dcmfile.desktop\n");
    // a dangling link: the file is made where it leads
    fs::remove(dotfiles / "xdg/mimeapps.list");
    RegisterFileAssociation("dcm", "/opt/vistrel/vistrel");
    // is_symlink looks at the link itself and is true even when it dangles, so the read of the
    // target below is what proves the file was made.
    EXPECT_TRUE(fs::is_symlink(xdg / "config/mimeapps.list"));
    EXPECT_EQ(test::ReadText(dotfiles / "xdg/mimeapps.list"),
              "[Default Applications]\napplication/dicom=vistrel-dcmfile.desktop;\n");
}

TEST(FileAssociation, WrittenAgainAtEveryStart) {
    TXdgTestFolder xdg;
    RegisterFileAssociation("dcm", "/opt/one/vistrel");
    RegisterFileAssociation("dcm", "/opt/two/vistrel");
    const std::string list = test::ReadText((xdg / "config/mimeapps.list").string());
    // Equality with a single line shows that the second run replaces the key instead of adding it
    // again.
    EXPECT_EQ(list, "[Default Applications]\napplication/dicom=vistrel-dcmfile.desktop;\n");
    EXPECT_NE(test::ReadText((xdg / "data/applications/vistrel-dcmfile.desktop").string()).find("/opt/two/"),
              std::string::npos);
    // no temporary file is left beside them
    for (const auto& entry : fs::directory_iterator(xdg / "config"))
        EXPECT_EQ(entry.path().filename(), "mimeapps.list");
}

TEST(FileAssociation, FailuresRaiseAndLeaveNothingHalfWritten) {
    {
        // a config folder that cannot be written: XDG_CONFIG_HOME names a regular file
        TXdgTestFolder xdg;
        test::WriteText((xdg / "blocker").string(), "x");
        // A regular file used as a folder makes the write fail whatever the user's permissions,
        // even for root.
        xdg.Set("XDG_CONFIG_HOME", (xdg / "blocker").string());
        EXPECT_ANY_THROW(RegisterFileAssociation("dcm", "/opt/vistrel/vistrel"));
        EXPECT_EQ(test::ReadText((xdg / "blocker").string()), "x");
    }
    {
        TXdgTestFolder xdg;
        // With both variables unset there is no base left for the data folder; the config folder
        // is still set.
        xdg.Unset("XDG_DATA_HOME");
        xdg.Unset("HOME");
        EXPECT_THROW(RegisterFileAssociation("dcm", "/opt/vistrel/vistrel"), EFileAssociationError);
    }
    {
        TXdgTestFolder xdg;
        EXPECT_THROW(RegisterFileAssociation("dcm", ""), EFileAssociationError);
    }
    {
        // defaults below HOME when the XDG variables are unset
        TXdgTestFolder xdg;
        // HOME stays set and points at the home folder inside the test folder, where the standard
        // fallbacks must land.
        xdg.Unset("XDG_DATA_HOME");
        xdg.Unset("XDG_CONFIG_HOME");
        RegisterFileAssociation("dcm", "/opt/vistrel/vistrel");
        EXPECT_TRUE(fs::exists(xdg / "home/.local/share/applications/vistrel-dcmfile.desktop"));
        EXPECT_TRUE(fs::exists(xdg / "home/.config/mimeapps.list"));
    }
}

TEST(FileAssociation, ALongProgramPathWithBlanksAndNonAsciiBytes) {
    TXdgTestFolder xdg;
    std::string path = "/opt/";
    while (path.size() < 290) path += "pasta com espa\xc3\xa7o \xe9/";
    // The loop adds whole 20-byte pieces to the 5-byte start and stops at 305, so the name brings
    // the path to 312 bytes. Each piece holds a valid UTF-8 pair and a lone \xe9, which is not
    // valid UTF-8.
    path += "vistrel";
    ASSERT_GE(path.size(), 300u);
    RegisterFileAssociation("dcm", path);
    const std::string entry = test::ReadText((xdg / "data/applications/vistrel-dcmfile.desktop").string());
    // The expected value comes from DesktopExecArgument itself, so this checks that its full
    // result reaches the file uncut; the escaping rules are held by the handwritten table above.
    EXPECT_NE(entry.find("Exec=" + DesktopExecArgument(path) + " %f\n"), std::string::npos);
    EXPECT_EQ(test::RunCommand("xdg-mime query default application/dicom 2>/dev/null").Output,
              "vistrel-dcmfile.desktop\n");
}

} // namespace
} // namespace vistrel
