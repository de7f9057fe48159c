// The splash's Qt-free parts: the link-label address rules, the XDG handler lookup
// beside xdg-mime, the contact record, the version from the build, the splash pictures
// beside djpeg and the colour tables beside their generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Copyright.h"
#include "app/core/MakerSettings.h"
#include "app/core/ProgramVersion.h"
#include "app/core/WebLink.h"
#include "dicom/pictures/PlmJpgGr.h"
#include "platform/runtime/Streams.h"
#include "tests/app/XdgTestFolder.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

using T = TWebLabelLinkType;

using test::ReadText;

// A handler query that answers from a table and counts its questions.
struct TFakeHandlers {
    // Both answers start as false, so a test has to switch on the handler it wants.
    bool Http = false;
    bool Mailto = false;
    int Questions = 0;
    // The returned function holds a pointer to this object, so the object must outlive the link.
    // In return, a later change of Http or Mailto is seen by the next question.
    TWebLink::THandlerQuery Query() {
        return [this](TWebLabelLinkType type) {
            ++Questions;
            return type == T::http ? Http : Mailto;
        };
    }
};

// ---- address rules -------------------------------------------------------------------

struct TUrlCase {
    const char* Name;
    // The link type set before the address is assigned; After is the type the address must leave
    // behind.
    T Before;
    const char* Value;
    const char* Url;
    T After;
};

// Oracle: the address rules as written ("@" then "/", the seven-character prefix in any case).
const TUrlCase UrlCases[] = {
    {"UpperCaseHttpPrefix", T::mailto, "HTTP://x.org/a", "x.org/a", T::http},
    {"MixedCaseMailtoPrefix", T::http, "MailTo:joe@x.org", "joe@x.org", T::mailto},
    {"AtAndSlashEndAsHttp", T::mailto, "joe@x.org/page", "joe@x.org/page", T::http},
    {"AtAloneMakesMailto", T::http, "joe@x.org", "joe@x.org", T::mailto},
    {"NeitherKeepsHttp", T::http, "localhost", "localhost", T::http},
    {"NeitherKeepsMailto", T::mailto, "localhost", "localhost", T::mailto},
    {"HttpsIsNotStripped", T::mailto, "https://x.org", "https://x.org", T::http},
    {"ShortValue", T::http, "http:/", "http:/", T::http},
};

TEST(WebLink, UrlRulesTable) {
    for (const auto& c : UrlCases) {
        SCOPED_TRACE(c.Name);
        TFakeHandlers handlers;
        TWebLink link(handlers.Query());
        link.SetLinkType(c.Before);
        // Counted only now because SetLinkType itself asks when it changes the type, which happens
        // in the mailto rows.
        const int questions = handlers.Questions;
        link.SetURL(c.Value);
        EXPECT_EQ(link.URL(), c.Url);
        EXPECT_EQ(link.LinkType(), c.After);
        // The caption follows the address here because no caption of its own was written and the
        // prefix is not shown.
        EXPECT_EQ(link.Caption(), c.Url);
        EXPECT_EQ(link.Hint(), c.Url);
        // the type changes without asking for its handler
        EXPECT_EQ(handlers.Questions, questions);
    }
}

TEST(WebLink, CreationAndTheDefaultAddresses) {
    TFakeHandlers handlers;
    handlers.Http = true;
    TWebLink link(handlers.Query());
    EXPECT_EQ(handlers.Questions, 1);
    EXPECT_EQ(link.URL(), DefaultWebHost);
    EXPECT_EQ(link.Caption(), DefaultWebHost);
    EXPECT_TRUE(link.URLAsHint());
    EXPECT_EQ(link.Hint(), "");  // turned on without refreshing the hint
    EXPECT_EQ(link.LinkType(), T::http);
    EXPECT_TRUE(link.HasHandler());
    EXPECT_EQ(link.Look(), (TWebLinkLook{clBlue32, true, true}));

    // the default host and the default mail address swap with the type; each change asks
    link.SetLinkType(T::mailto);
    EXPECT_EQ(link.URL(), DefaultEMailAddress);
    // The fake still says no for mailto, so the changed type was really asked about.
    EXPECT_FALSE(link.HasHandler());
    EXPECT_EQ(link.Look(), (TWebLinkLook{clBlue32, true, true}));  // the look is not worked out again
    link.SetLinkType(T::http);
    EXPECT_EQ(link.URL(), DefaultWebHost);
    // One question at creation and one for each of the two type changes. Setting the type it
    // already has, as below, adds none.
    EXPECT_EQ(handlers.Questions, 3);
    link.SetLinkType(T::http);
    EXPECT_EQ(handlers.Questions, 3);

    // another address stays when the type changes
    link.SetURL("x.org");
    link.SetLinkType(T::mailto);
    EXPECT_EQ(link.URL(), "x.org");

    // The prefix comes from the current type, so the caption is rebuilt both when the prefix is
    // turned on and when the type changes.
    link.SetShowPrefix(true);
    EXPECT_EQ(link.Caption(), "mailto:x.org");
    link.SetLinkType(T::http);
    EXPECT_EQ(link.Caption(), "http://x.org");
    link.SetURLAsHint(false);
    EXPECT_EQ(link.Hint(), "");
    // Unlike at creation, turning the hint on here fills it at once, with the prefix included.
    link.SetURLAsHint(true);
    EXPECT_EQ(link.Hint(), "http://x.org");
}

// A caption that was written by hand survives changes of address and prefix. The hint and the
// shown text are still taken from the address.
TEST(WebLink, WrittenCaptionStaysWhileTheHintFollows) {
    TWebLink link([](TWebLabelLinkType) { return false; });
    link.SetCaption("URL: x.org");
    link.SetURL("y.org");
    EXPECT_EQ(link.Caption(), "URL: x.org");
    EXPECT_EQ(link.Hint(), "y.org");
    EXPECT_EQ(link.ShownText(), "y.org");
    link.SetShowPrefix(true);
    EXPECT_EQ(link.Caption(), "URL: x.org");
    EXPECT_EQ(link.Hint(), "http://y.org");
}

struct TClickCase {
    const char* Name;
    TWebLabelType Type;
    // What the handler query answers. It matters for Auto labels only: a Link label opens its
    // address without a handler.
    bool Handler;
    const char* Value;
    const char* Opens;  // "" for nothing
    TWebLinkLook Look;
};

// These two stand above the table that copies them, because globals of one file are initialised in
// the order they are written.
const TWebLinkLook Blue{clBlue32, true, true};
const TWebLinkLook Grey{clGray32, false, false};

// Oracle: a link is Link, or Auto with a handler; it opens its scheme + URL.
const TClickCase ClickCases[] = {
    {"PassiveOpensNothing", TWebLabelType::Passive, true, "x.org", "", Grey},
    {"LinkWithoutHandler", TWebLabelType::Link, false, "x.org", "http://x.org", Blue},
    {"AutoWithHandler", TWebLabelType::Auto, true, "HTTP://x.org/a", "http://x.org/a", Blue},
    {"AutoWithoutHandler", TWebLabelType::Auto, false, "x.org", "", Grey},
    {"MailLink", TWebLabelType::Link, false, "joe@x.org", "mailto:joe@x.org", Blue},
};

TEST(WebLink, ClickAddressAndLookTable) {
    for (const auto& c : ClickCases) {
        SCOPED_TRACE(c.Name);
        TWebLink link([&](TWebLabelLinkType) { return c.Handler; });
        // Sets some other type first, so that the next call is a real change in every row: Auto
        // goes through Passive, the other two through Auto.
        link.SetLabelType(c.Type == TWebLabelType::Auto ? TWebLabelType::Passive : TWebLabelType::Auto);
        link.SetLabelType(c.Type);
        // The address can still change the scheme: in the mail row the "@" turns the new http link
        // into mailto.
        link.SetURL(c.Value);
        EXPECT_EQ(link.ClickAddress(), c.Opens);
        EXPECT_EQ(link.Look(), c.Look);
    }
}

// The splash's mail label: created for http, then given a mail address.
TEST(WebLink, MailAddressKeepsTheHttpHandlerAndLook) {
    TFakeHandlers handlers;
    // Mailto stays false, so a new question after the address turned the type to mailto would take
    // the handler away. That HasHandler stays true and the count stays 1 shows nothing was asked
    // again.
    handlers.Http = true;
    TWebLink link(handlers.Query());
    link.SetCaption("Email: " + std::string(MakerEMail));
    link.SetURL(std::string(MakerEMail));
    EXPECT_EQ(link.LinkType(), T::mailto);
    EXPECT_TRUE(link.HasHandler());
    EXPECT_EQ(link.Look(), Blue);
    EXPECT_EQ(link.ClickAddress(), "mailto:" + std::string(MakerEMail));
    EXPECT_EQ(handlers.Questions, 1);
}

TEST(WebLink, OddAddressesAreHarmless) {
    TWebLink link([](TWebLabelLinkType) { return true; });
    link.SetURL("");
    EXPECT_EQ(link.URL(), "");
    // An empty address does not stop the click: the scheme alone is returned.
    EXPECT_EQ(link.ClickAddress(), "http://");
    // 7 + 300 + 4 = 311 characters. Only the prefix is taken off, and the 304 that remain are not
    // shortened.
    const std::string longAddress = "http://" + std::string(300, 'a') + ".org";
    link.SetURL(longAddress);
    EXPECT_EQ(link.URL(), longAddress.substr(7));
    // Exactly as long as the prefix, so the match succeeds and nothing is left over.
    link.SetURL("mailto:");
    EXPECT_EQ(link.URL(), "");
}

// ---- handler lookup ------------------------------------------------------------------

struct TLookupCase {
    const char* Name;
    // Fills the private folders before either lookup runs, so both read the same files.
    std::function<void(TXdgTestFolder&)> Setup;
};

// Oracle: `xdg-mime query default` in the same private XDG folders.
TEST(HandlerLookup, MatchesXdgMimeTable) {
    // The rows carry no expected result. Each describes a setup, and xdg-mime's own answer decides
    // what the lookup must return.
    const std::vector<TLookupCase> cases = {
        {"NothingRegistered", [](TXdgTestFolder&) {}},
        {"DefaultMadeByXdgMime",
         [](TXdgTestFolder& x) {
             x.DesktopEntry("data/applications/browser.desktop", "/bin/true", "x-scheme-handler/http;");
             x.MakeDefault("browser.desktop", "x-scheme-handler/http");
         }},
        {"MailDefaultMadeByXdgMime",
         [](TXdgTestFolder& x) {
             x.DesktopEntry("data/applications/mailer.desktop", "true", "");
             x.MakeDefault("mailer.desktop", "x-scheme-handler/mailto");
         }},
        {"DefaultWithoutItsDesktopFile",
         [](TXdgTestFolder& x) { x.MakeDefault("missing.desktop", "x-scheme-handler/http"); }},
        {"DefaultWhoseProgramIsMissing",
         [](TXdgTestFolder& x) {
             // The desktop file exists but the program it starts does not.
             x.DesktopEntry("data/applications/gone.desktop", "/nonexistent/browser", "");
             x.MakeDefault("gone.desktop", "x-scheme-handler/http");
         }},
        {"VendorFolderEntry",
         [](TXdgTestFolder& x) {
             // An entry in a subfolder is named by its path with "-" for "/", so acme/web.desktop
             // is listed as acme-web.desktop.
             x.DesktopEntry("sysdata/applications/acme/web.desktop", "/bin/true", "");
             x.WriteFile("sysconfig/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=acme-web.desktop;\n");
         }},
        {"AddedAssociationsDoNotCount",
         [](TXdgTestFolder& x) {
             // The entry names no MIME type itself, so the added association is all that ties it
             // to http.
             x.DesktopEntry("data/applications/browser.desktop", "/bin/true", "");
             x.WriteFile("config/mimeapps.list", "[Added Associations]\nx-scheme-handler/http=browser.desktop;\n");
         }},
        {"DesktopPrefixedList",
         [](TXdgTestFolder& x) {
             // The desktop's name in lower case is the prefix of the list file, so the variable
             // and the file name below belong together.
             x.Set("XDG_CURRENT_DESKTOP", "LXQt");
             x.DesktopEntry("data/applications/browser.desktop", "/bin/true", "");
             x.WriteFile("config/lxqt-mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=browser.desktop\n");
         }},
        {"MimeInfoCache",
         [](TXdgTestFolder& x) {
             // The cache names a desktop file that this setup does not create.
             x.WriteFile("sysdata/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/http=web.desktop;\n");
         }},
        {"EmptyCacheEntry",
         [](TXdgTestFolder& x) {
             // The key is there but has no value, which is a different case from a missing key.
             x.WriteFile("sysdata/applications/defaults.list", "[Default Applications]\nx-scheme-handler/mailto=\n");
         }},
        {"AnyEntryListingTheType",
         [](TXdgTestFolder& x) {
             // No list mentions this entry. Its own MIME type line, in a subfolder, is the only
             // trace of a handler.
             x.DesktopEntry("data/applications/sub/mail.desktop", "/nonexistent/mail", "x-scheme-handler/mailto;");
         }},
        {"HttpsIsAnotherType",
         [](TXdgTestFolder& x) {
             // "http" is the beginning of "https", so a lookup that compared only the start of the
             // name would find a handler here by mistake.
             x.DesktopEntry("data/applications/secure.desktop", "/bin/true", "x-scheme-handler/https;");
             x.MakeDefault("secure.desktop", "x-scheme-handler/https");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Made anew for each case, so a default registered by one row cannot answer for the next.
        TXdgTestFolder xdg;
        c.Setup(xdg);
        // Both schemes are asked in every case, so a row that sets up one of them also checks the
        // answer for the other.
        for (const char* scheme : {"http", "mailto"}) {
            SCOPED_TRACE(scheme);
            EXPECT_EQ(HasDefaultSchemeHandler(scheme),
                      TXdgTestFolder::XdgMimeFindsDefault(std::string("x-scheme-handler/") + scheme));
        }
    }
}

TEST(HandlerLookup, RegisteredHandlerMakesAutoLabelsLinks) {
    TXdgTestFolder xdg;
    // A link made without a query uses the real lookup. Nothing is registered yet, so the Auto
    // label is grey.
    EXPECT_EQ(TWebLink().Look(), Grey);
    xdg.DesktopEntry("data/applications/browser.desktop", "/bin/true", "x-scheme-handler/http;");
    xdg.MakeDefault("browser.desktop", "x-scheme-handler/http");
    ASSERT_TRUE(TXdgTestFolder::XdgMimeFindsDefault("x-scheme-handler/http"));
    // A second link is needed because the handler is asked for at creation, and the first was made
    // before the registration.
    TWebLink link;
    EXPECT_TRUE(link.HasHandler());
    EXPECT_EQ(link.Look(), Blue);
    link.SetLinkType(T::mailto);
    // The type change asks again, and nobody is registered for mailto.
    EXPECT_FALSE(link.HasHandler());
}

// ---- contact record and version ------------------------------------------------------

TEST(Copyright, FieldsComeFromTheSettingsCutTo255Characters) {
    TCopyright maker;
    EXPECT_EQ(maker.CompanyName, MakerCompanyName);
    EXPECT_EQ(maker.EMail, MakerEMail);
    EXPECT_EQ(maker.WebAddress, MakerWebAddress);
    // The web address carries its scheme and the mail domain its "@", so code that joins these
    // texts must not add them again.
    EXPECT_EQ(maker.WebAddress.substr(0, 7), "http://");
    EXPECT_EQ(maker.MailDomain.substr(0, 1), "@");
    EXPECT_EQ(maker.Reserved, "");
    EXPECT_EQ(maker.State.size(), 2u);

    TContactRecord record;
    // 7 + 293 = 300 characters, so the cut takes off the last 45.
    record.WebAddress = "http://" + std::string(293, 'w');
    std::string accents;
    // Each letter takes two bytes in UTF-8. The limit counts characters, so 510 bytes remain; a
    // cut at 255 bytes would split a letter in half.
    for (int i = 0; i < 300; ++i) accents += "ã";
    record.CompanyName = accents;
    TCopyright cut(record);
    EXPECT_EQ(cut.WebAddress, record.WebAddress.substr(0, 255));
    EXPECT_EQ(cut.CompanyName.size(), 255u * 2);  // 255 two-byte characters
    // Fields left empty in a given record stay empty and are not filled from the settings.
    EXPECT_EQ(cut.EMail, "");
}

TEST(ProgramVersion, IsTheProjectVersionWithFourParts) {
    // Oracle: the project() line of the top CMakeLists.txt.
    const std::string cmake = ReadText(test::SourcePath("CMakeLists.txt"));
    std::smatch m;
    // Stays as the expected version when the project line is not found.
    std::string expected = "0.0.0.0";
    // The part before VERSION may not contain a closing bracket, so the match cannot run on into a
    // later command of the file.
    if (std::regex_search(cmake, m, std::regex(R"(project\s*\(\s*Vistrel[^)]*\bVERSION\s+([0-9.]+))"))) {
        std::vector<std::string> parts;
        std::stringstream ss(m[1].str());
        // The way through a number drops leading zeros, so "03" becomes "3". Missing parts are
        // then filled up: "1.2" gives 1.2.0.0.
        for (std::string p; std::getline(ss, p, '.');) parts.push_back(std::to_string(std::stoi(p)));
        while (parts.size() < 4) parts.push_back("0");
        expected = parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
    }
    EXPECT_EQ(ProgramFileVersion(), expected);
}

// ---- pictures and colour tables ------------------------------------------------------

struct TPpm {
    int Width = 0, Height = 0;
    std::string Pixels;  // RGB
};

// Reads the header of a binary PPM. Another format or sample depth gives an empty picture, whose
// width of 0 then fails the size check of the caller.
TPpm ParsePpm(const std::string& bytes) {
    TPpm ppm;
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    in >> magic >> ppm.Width >> ppm.Height >> maxValue;
    // Just one white-space byte separates the header from the pixels. Skipping more could swallow
    // pixel bytes that happen to look like spaces.
    in.get();
    if (magic != "P6" || maxValue != 255) return {};
    ppm.Pixels = bytes.substr(size_t(in.tellg()));
    return ppm;
}

struct TPictureCase {
    const char* File;
    int Width, Height;
};

// Oracle: djpeg's decoding of the checked-in files; the sizes the splash lays out.
const TPictureCase PictureCases[] = {
    {"splash.jpg", 565, 325},
    {"logo.jpg", 96, 96},
    {"accreditation.jpg", 120, 56},
};

TEST(SplashPictures, DecodeThroughTheJpegClassAsInDjpeg) {
    for (const auto& c : PictureCases) {
        SCOPED_TRACE(c.File);
        const auto path = std::filesystem::path(test::SourcePath("resources/splash")) / c.File;
        // djpeg writes a grey-scale JPEG as P5, which ParsePpm refuses, so these files have to be
        // colour pictures.
        const TPpm ppm = ParsePpm(test::RunCommand("djpeg -pnm " + test::Quote(path)).Output);
        ASSERT_EQ(ppm.Width, c.Width);
        ASSERT_EQ(ppm.Height, c.Height);
        TJpegGraphic jpeg;
        TFileStream file(path.string(), TFileMode::fmOpenRead);
        ASSERT_TRUE(jpeg.IsValidFormat(file));
        jpeg.LoadFromStream(file);
        ASSERT_EQ(jpeg.GetWidth(), c.Width);
        ASSERT_EQ(jpeg.GetHeight(), c.Height);
        // Three bytes for each pixel. This has to hold before the loop below, which reads the
        // buffer through a plain pointer.
        ASSERT_EQ(ppm.Pixels.size(), size_t(c.Width) * c.Height * 3);
        int worst = 0;
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) {
                // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, while the PPM
                // stores them as three bytes in that order.
                const uint32_t rgb = jpeg.GetPixelRgb(x, y);
                const auto* p = reinterpret_cast<const uint8_t*>(ppm.Pixels.data()) + (size_t(y) * c.Width + x) * 3;
                // Keeps the largest difference of any channel: 0x0A1420 against 10, 21, 32 differs
                // by 0, 1 and 0, so worst is at least 1.
                worst = std::max({worst, std::abs(int((rgb >> 16) & 255) - p[0]),
                                  std::abs(int((rgb >> 8) & 255) - p[1]), std::abs(int(rgb & 255) - p[2])});
            }
        // Allows one step per channel, since two decoders may round differently.
        EXPECT_LE(worst, 1);
    }
}

TEST(ColourTables, CheckedInFilesAreTheGeneratorsOutput) {
    // Oracle: the generator run afresh; the eleven names the main window loads.
    test::TempFolder dir;
    test::RunCommand(test::PythonCommand() + " " + test::Quote(test::SourcePath("tools/luts/make_luts.py")) + " " +
                     test::Quote(dir.Path()));
    const char* names[] = {"blackbdy.lut", "cardiac.lut", "flow.lut",     "ge_color.lut", "gold.lut", "hotiron.lut",
                           "nih.lut",      "nih_fire.lut", "nih_ice.lut", "x_hot.lut",    "x_rain.lut"};
    // The count finds a table that the names above lack, and the loop over the names finds one
    // that is missing or renamed. A generator that wrote nothing shows up as 0.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 11);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string fresh = ReadText(dir / name);
        // Also keeps two empty texts from passing as equal in the next check.
        EXPECT_EQ(fresh.size(), 768u);
        EXPECT_EQ(ReadText(test::SourcePath("resources/luts/") + name), fresh);
    }
}

} // namespace
