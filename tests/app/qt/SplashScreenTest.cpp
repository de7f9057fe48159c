// The splash, the About box, the link labels and the progress window on the offscreen
// platform, with the scripted user-interface services and a hand-ticked splash timer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>

#include <string>
#include <vector>

#include "app/ProcessBar.h"
#include "app/SplashScreen.h"
#include "app/WebLabel.h"
#include "app/core/MakerSettings.h"
#include "app/core/ProgramVersion.h"
#include "dicom/view/qt/QtText.h"
#include "dicom/view/qt/QtUiServices.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/app/XdgTestFolder.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

std::string Utf8(const QString& s) { return QStringToUtf8(s); }

// Runs the deferred frees of closed windows.
void FlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QColor TextColor(const QWidget& w) { return w.palette().color(QPalette::WindowText); }

// Tests use the scripted services by default; those that need a real modal loop put a
// TQtUiServices scope of their own on top, which ends with the test body.
class SplashTest : public ::testing::Test {
protected:
    // TearDown runs before the members are destroyed, so windows still waiting for their deferred
    // free go while the scripted services are installed.
    void TearDown() override { FlushDeferredDeletes(); }
    TScriptedUiServices ui;
    // Declared after ui on purpose: members are built in order and destroyed in reverse, so the
    // scope never outlives the services it refers to.
    TUiServicesScope scope{ui};
};

// ---- link labels ---------------------------------------------------------------------

struct TLabelLookCase {
    const char* Name;
    bool RegisterHttp;
    TWebLabelType Type;
    const char* Url;
    // Stands for the whole link look: blue text, underline and hand cursor together. False means
    // grey, no underline and the arrow.
    bool Blue;
};

// Oracle: xdg-mime's answer in a private XDG folder (checked per case); Link is always a link.
const TLabelLookCase LookCases[] = {
    {"AutoWithBrowser", true, TWebLabelType::Auto, "x.org", true},
    {"AutoWithoutBrowser", false, TWebLabelType::Auto, "x.org", false},
    {"PassiveWithBrowser", true, TWebLabelType::Passive, "x.org", false},
    {"LinkWithoutBrowser", false, TWebLabelType::Link, "x.org", true},
};

TEST_F(SplashTest, LabelLookFollowsTheRegisteredHandler) {
    for (const auto& c : LookCases) {
        SCOPED_TRACE(c.Name);
        // A new folder for each case, so a browser registered by one row is not found by the next.
        // It comes before the label, which is given no handler function here and so depends on the
        // registration.
        TXdgTestFolder xdg;
        if (c.RegisterHttp) {
            xdg.DesktopEntry("data/applications/browser.desktop", "/bin/true", "x-scheme-handler/http;");
            xdg.MakeDefault("browser.desktop", "x-scheme-handler/http");
        }
        // Checks the set-up before the label: if xdg-mime does not answer as the row says, the
        // colours below would prove nothing.
        ASSERT_EQ(TXdgTestFolder::XdgMimeFindsDefault("x-scheme-handler/http"), c.RegisterHttp);
        TWebLabel label;
        label.SetLabelType(c.Type);
        label.SetURL(c.Url);
        EXPECT_EQ(TextColor(label), c.Blue ? QColor(0, 0, 255) : QColor(128, 128, 128));
        EXPECT_EQ(label.font().underline(), c.Blue);
        EXPECT_EQ(label.cursor().shape(), c.Blue ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // No caption was set, so the address itself becomes the text, in the link look and in the
        // plain one alike.
        EXPECT_EQ(Utf8(label.text()), c.Url);
    }
}

struct TLabelClickCase {
    const char* Name;
    TWebLabelType Type;
    // The answer of the function handed to the label, which takes the place of the registration
    // lookup; no XDG folder is needed in this table.
    bool Handler;
    const char* Url;
    const char* Opens;  // "" for nothing
};

// Oracle: OnClick always, then a link opens its scheme + URL (the answer is not looked at).
const TLabelClickCase ClickCases[] = {
    {"PassiveFiresOnlyOnClick", TWebLabelType::Passive, true, "x.org", ""},
    {"LinkOpensPrefixedAddress", TWebLabelType::Link, false, "http://x.org/a", "http://x.org/a"},
    {"AutoWithHandlerOpens", TWebLabelType::Auto, true, "joe@x.org", "mailto:joe@x.org"},
    {"AutoWithoutHandlerOpensNothing", TWebLabelType::Auto, false, "x.org", ""},
};

TEST_F(SplashTest, LabelClicksTable) {
    for (const auto& c : ClickCases) {
        SCOPED_TRACE(c.Name);
        // The recorder is shared by all rows, so it is emptied to let each row count its calls
        // from zero.
        ui.Calls.clear();
        // Every attempt to open an address reports failure, which lets the last check of the row
        // show that the label raises no error message for it.
        ui.OpenUrlResult = false;
        TWebLabel label(nullptr, [&](TWebLabelLinkType) { return c.Handler; });
        std::vector<std::string> order;
        label.OnClick = [&](TObject* sender) {
            EXPECT_EQ(sender, static_cast<TObject*>(&label));
            // Records how many addresses had been opened when the handler ran. The single entry
            // "OnClick:0" therefore proves two things: the handler ran once, and it ran before the
            // opening.
            order.push_back("OnClick:" + std::to_string(ui.Count(TUiCallKind::OpenUrl)));
        };
        label.SetLabelType(c.Type);
        label.SetURL(c.Url);
        label.show();
        QTest::mouseClick(&label, Qt::LeftButton);
        ASSERT_EQ(order, std::vector<std::string>{"OnClick:0"});
        const auto opened = ui.CallsOf(TUiCallKind::OpenUrl);
        if (*c.Opens) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].Text, c.Opens);
        } else {
            EXPECT_TRUE(opened.empty());
        }
        EXPECT_TRUE(ui.ErrorMessages().empty());
    }
}

TEST_F(SplashTest, LabelCaptionWrittenFirstKeepsItsText) {
    TWebLabel label(nullptr, [](TWebLabelLinkType) { return false; });
    // The order matters: with a caption already written, SetURL changes only the address and the
    // hint. Without one the address would become the text.
    label.SetCaption("Texto & mais");
    label.SetURL("x.org");
    EXPECT_EQ(Utf8(label.text()), "Texto & mais");
    EXPECT_EQ(Utf8(label.toolTip()), "x.org");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_TRUE(label.Transparent());
}

// ---- the splash ----------------------------------------------------------------------

TEST_F(SplashTest, SplashWindowAndItsTexts) {
    TSplashForm form;
    EXPECT_EQ(form.DialogName(), "TSplashForm");
    EXPECT_EQ(Utf8(form.windowTitle()), "Splash...");
    EXPECT_EQ(form.size(), QSize(565, 325));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::center works in whole pixels, and the sides of 565 and 325 are odd, so a distance of
    // one pixel is allowed for rounding.
    EXPECT_LE((form.frameGeometry().center() - screen.center()).manhattanLength(), 1);

    EXPECT_EQ(Utf8(form.AuthorInfo->text()), MakerCompanyName);
    EXPECT_TRUE(form.AuthorInfo->wordWrap());
    EXPECT_TRUE(form.AuthorInfo->font().bold());
    EXPECT_EQ(form.AuthorInfo->font().pointSize(), 11);

    EXPECT_EQ(Utf8(form.webURL->text()), "URL: " + std::string(MakerWebAddress));
    EXPECT_EQ(form.webURL->URL(), std::string(MakerWebAddress).substr(7));
    EXPECT_EQ(Utf8(form.webURL->toolTip()), std::string(MakerWebAddress).substr(7));
    EXPECT_EQ(form.webURL->LinkType(), TWebLabelLinkType::http);
    EXPECT_EQ(Utf8(form.webMail->text()), "Email: " + std::string(MakerEMail));
    EXPECT_EQ(form.webMail->URL(), MakerEMail);
    EXPECT_EQ(Utf8(form.webMail->toolTip()), MakerEMail);
    EXPECT_EQ(form.webMail->LinkType(), TWebLabelLinkType::mailto);
    // the mail label keeps the handler flag it got for http
    EXPECT_EQ(form.webMail->Link().HasHandler(), form.webURL->Link().HasHandler());
    EXPECT_EQ(form.webMail->Link().HasHandler(), HasLinkHandler(TWebLabelLinkType::http));
    for (TWebLabel* link : {form.webURL, form.webMail}) {
        EXPECT_EQ(link->font().family(), "Liberation Sans");
        EXPECT_EQ(link->font().pointSize(), 11);
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(TextColor(*link), QColor(0, 0, 255));
        EXPECT_TRUE(link->Transparent());
        EXPECT_TRUE(link->URLAsHint());
        EXPECT_FALSE(link->ShowPrefix());
        EXPECT_EQ(link->LabelType(), TWebLabelType::Auto);
        // The author text wraps, so the links are checked against its lower edge instead of a
        // fixed position.
        EXPECT_GT(link->y(), form.AuthorInfo->geometry().bottom());
    }

    EXPECT_EQ(Utf8(form.VersionLabel->text()), "Versão: " + ProgramFileVersion());
    EXPECT_TRUE(form.VersionLabel->font().bold());
    EXPECT_EQ(Utf8(form.Label1->text()), ProductMark);
    EXPECT_EQ(form.Label1->font().pointSize(), 40);
    EXPECT_EQ(Utf8(form.Label2->text()), LegalNotice);
    EXPECT_EQ(Utf8(form.btnFechar->text()), "&Fechar");
    // isHidden tells whether the button itself was hidden; isVisible would be false for every
    // child here, as the form has not been shown.
    EXPECT_TRUE(form.btnFechar->isHidden());
    EXPECT_EQ(form.Timer1.Interval(), 5000);
    // A form built without a parent starts as the start-up splash, with its timer already running;
    // the About box is the one that has it off.
    EXPECT_TRUE(form.Timer1.Enabled());
    EXPECT_EQ(form.Copyright->WebAddress, MakerWebAddress);

    // the three built-in pictures
    EXPECT_EQ(form.SplashImg->geometry(), QRect(0, 0, 565, 325));
    EXPECT_EQ(form.SplashImg->pixmap().size(), QSize(565, 325));
    EXPECT_EQ(form.Image1->pixmap().size(), QSize(96, 96));
    EXPECT_EQ(form.imgQuelby->pixmap().size(), QSize(120, 56));
    EXPECT_EQ(form.Bevel1->frameShadow(), QFrame::Raised);
}

TEST_F(SplashTest, StartupSplashClosesOnItsTimerAndIsFreedBeforeReturning) {
    std::vector<std::string> events;
    QPointer<TSplashForm> shown;
    // The script stands in for the modal loop, so the timer is ticked by hand and nothing waits
    // for the 5000 ms.
    ui.DialogScripts["TSplashForm"] = [&](TUiDialog& dialog) {
        auto& splash = dynamic_cast<TSplashForm&>(dialog);
        shown = &splash;
        // The global pointer is set only while the start-up splash runs; after the return it must
        // be null again.
        EXPECT_EQ(SplashForm(), &splash);
        // The order of the entries in events is what the test is about: "freed" has to come before
        // "returned", without any flush of deferred frees by the test.
        QObject::connect(&splash, &QObject::destroyed, [&] { events.push_back("freed"); });
        events.push_back("shown");
        for (int i = 0; i < 3; ++i) {
            splash.Timer1.Tick();  // the first tick closes it; later ones find the timer off
            events.push_back(splash.Timer1.Enabled() ? "timer on" : "timer off");
        }
        // The tick has closed the form with mrCancel, and handing that on makes it the answer
        // recorded for ShowModal.
        return splash.ModalResult;
    };
    RunStartupSplash();
    events.push_back("returned");
    EXPECT_EQ(events, (std::vector<std::string>{"shown", "timer off", "timer off", "timer off", "freed", "returned"}));
    EXPECT_FALSE(shown);
    EXPECT_EQ(SplashForm(), nullptr);
    ASSERT_EQ(ui.Count(TUiCallKind::ShowModal), 1);
    EXPECT_EQ(ui.CallsOf(TUiCallKind::ShowModal)[0].Answer, mrCancel);
}

// Its own timer closes it, never before the 5000 ms (a coarse Qt timer may fire 5 % early).
TEST_F(SplashTest, TheStartUpSplashStaysItsWholeFiveSeconds) {
    TQtUiServices qt;
    // Covers the fixture's scripted services, so the splash really runs in an event loop and this
    // test takes at least five seconds.
    TUiServicesScope real(qt);
    QElapsedTimer since;
    since.start();
    RunStartupSplash();
    // Five per cent of 5000 ms is 250, so a coarse timer could end the splash at 4750 ms and fail
    // here. The clock starts before the form is built, so that time is counted too, and no upper
    // limit is set.
    EXPECT_GE(since.elapsed(), 5000);
    EXPECT_EQ(SplashForm(), nullptr);
}

TEST_F(SplashTest, SplashRunsModallyInQtUntilTheTimerCloses) {
    TQtUiServices qt;
    TUiServicesScope real(qt);
    QPointer<TSplashForm> splash;
    bool wasModal = false;
    // Queued before RunStartupSplash, because that call does not return until the splash is
    // closed. The form exists only during the call, so the pointer has to be fetched from inside
    // the loop.
    QTimer::singleShot(0, [&] {
        splash = SplashForm();
        // The null test comes first, so the other two are not reached when there is no splash.
        wasModal = splash && splash->isVisible() && splash->isModal();
        // Closes the splash at once instead of after its whole interval.
        if (splash) splash->Timer1.Tick();
    });
    RunStartupSplash();
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(splash);
    EXPECT_EQ(SplashForm(), nullptr);

    // run by hand, it stays until the loop that closed it has returned
    splash = new TSplashForm;
    QTimer::singleShot(0, [&] { splash->Timer1.Tick(); });
    EXPECT_EQ(Ui().ShowModal(*splash), mrCancel);
    ASSERT_TRUE(splash);
    EXPECT_FALSE(splash->isVisible());
    // No event loop runs any more at this point, so the pending free has to be carried out by
    // hand.
    FlushDeferredDeletes();
    EXPECT_FALSE(splash);
}

TEST_F(SplashTest, AboutBoxWaitsForFechar) {
    QWidget mainWindow;
    mainWindow.setGeometry(100, 80, 900, 700);
    QPointer<TSplashForm> about;
    ui.DialogScripts["TSplashForm"] = [&](TUiDialog& dialog) {
        // The cast to a reference throws if another kind of dialog arrives under this name. The
        // QPointer turns null by itself when the form is freed, which the end of the test uses.
        about = &dynamic_cast<TSplashForm&>(dialog);
        EXPECT_EQ(about->parentWidget(), &mainWindow);
        EXPECT_FALSE(about->Timer1.Enabled());
        EXPECT_FALSE(about->btnFechar->isHidden());
        // The About box is centred on its parent, not on the screen; one pixel is again left for
        // rounding.
        EXPECT_LE((about->frameGeometry().center() - mainWindow.frameGeometry().center()).manhattanLength(), 1);
        // The timer is off, so ticks by hand must change nothing: after five of them the result is
        // still mrNone.
        for (int i = 0; i < 5; ++i) about->Timer1.Tick();
        EXPECT_EQ(about->ModalResult, mrNone);  // never closes by itself
        about->btnFechar->click();
        return about->ModalResult;
    };
    EXPECT_EQ(ShowAboutBox(&mainWindow), mrOk);
    EXPECT_EQ(SplashForm(), nullptr);  // not the start-up splash
    // Unlike the start-up splash, the About box outlives the call that showed it and goes only
    // with the deferred frees.
    ASSERT_TRUE(about);
    FlushDeferredDeletes();
    EXPECT_FALSE(about);
}

TEST_F(SplashTest, AboutBoxInQtClosesWithFecharOrEscape) {
    TQtUiServices qt;
    TUiServicesScope real(qt);
    QWidget mainWindow;
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Fechar");
        QTimer::singleShot(0, [&] {
            // SplashForm() does not give the About box, so it is looked up as a child of the main
            // window.
            auto* about = mainWindow.findChild<TSplashForm*>();
            ASSERT_NE(about, nullptr);
            if (escape)
                QTest::keyClick(about, Qt::Key_Escape);
            else
                QTest::mouseClick(about->btnFechar, Qt::LeftButton);
        });
        EXPECT_EQ(ShowAboutBox(&mainWindow), escape ? mrCancel : mrOk);
        // Needed in each pass: the closed box stays a child of the main window until it is freed,
        // and the second pass could otherwise find the first box.
        FlushDeferredDeletes();
        EXPECT_EQ(mainWindow.findChild<TSplashForm*>(), nullptr);
    }
}

TEST_F(SplashTest, BadSettingsAndPicturesStillShow) {
    struct TCase {
        const char* Name;
        std::string WebAddress;
        std::string Picture;
    };
    const std::string jpeg = test::ReadText(test::SourcePath("resources/splash/logo.jpg"));
    // Guards the cases cut from this file: a missing or tiny picture would make a third of it, or
    // its first 20 bytes, meaningless.
    ASSERT_GT(jpeg.size(), 1000u);
    const std::vector<TCase> cases = {
        {"EmptyWebAddress", "", jpeg},
        {"WebAddressOf300Characters", "http://" + std::string(293, 'w'), jpeg},
        {"MissingPicture", std::string(MakerWebAddress), ""},
        {"TruncatedPicture", std::string(MakerWebAddress), jpeg.substr(0, jpeg.size() / 3)},
        {"NotAPicture", std::string(MakerWebAddress), std::string(4000, '\x5a')},
        {"HeaderOnly", std::string(MakerWebAddress), jpeg.substr(0, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TContactRecord contact = MakerContactRecord();
        contact.WebAddress = c.WebAddress;
        // The same data is used for all three pictures, so one bad text puts each of them to the
        // test at once.
        TSplashForm form(nullptr, contact, {c.Picture, c.Picture, c.Picture});
        const std::string kept = c.WebAddress.substr(0, 255);
        EXPECT_EQ(Utf8(form.webURL->text()), "URL: " + kept);
        // Only the untouched file counts as a picture. The others must give a null pixmap, even
        // the truncated one, whose header is intact.
        const bool decodes = c.Picture == jpeg;
        EXPECT_EQ(form.SplashImg->pixmap().isNull(), !decodes);
        EXPECT_EQ(form.Image1->pixmap().isNull(), !decodes);
        // Painting is where a null pixmap would be used, so the form is drawn once for each case.
        form.grab();  // paints
        form.Timer1.Tick();
        EXPECT_TRUE(ui.ErrorMessages().empty());
    }
}

TEST_F(SplashTest, SplashLooksAsDrawn) {
    TSplashForm form;
    form.show();
    const QImage shot = form.grab().toImage();
    // Kept in the build folder to be looked at; the test does not depend on whether the saving
    // works.
    shot.save(QString::fromUtf8(VISTREL_BINARY_DIR "/app-splash.png"));
    // An ASSERT, since the pixel positions below hold only for this size.
    ASSERT_EQ(shot.size(), QSize(565, 325));
    // Oracle: the picture generator's layout: the white card behind the logo, the dark
    // field of the slice on the right, the white bar of the maker's name.
    EXPECT_GE(QColor(shot.pixel(200, 212)).lightness(), 250);
    EXPECT_LT(QColor(shot.pixel(452, 70)).lightness(), 60);
    EXPECT_EQ(shot.pixel(548, 25), qRgb(255, 255, 255));
    // the logo's teal
    const QColor logo(shot.pixel(40, 190));
    // Compares channels instead of one exact colour: blue has to exceed red by more than 40.
    EXPECT_GT(logo.blue(), logo.red() + 40);
    form.Close();
}

// ---- progress window -----------------------------------------------------------------

TEST_F(SplashTest, ProcessBarWindow) {
    TProcessBarForm form;
    EXPECT_EQ(form.DialogName(), "TProcessBarForm");
    EXPECT_EQ(Utf8(form.windowTitle()), "Processando...");
    EXPECT_EQ(form.size(), QSize(370, 71));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Utf8(form.BitBtn1->text()), "&Abortar");
    // The bar's geometry is relative to the form and the form's is in screen coordinates, so the
    // bar is moved by the form's position before the two are compared.
    EXPECT_TRUE(form.geometry().contains(form.ProgressBar1->geometry().translated(form.pos())));
    // Queued first, since ExecDialog returns only once the button has ended it; aborting counts as
    // mrCancel.
    QTimer::singleShot(0, [&] { QTest::mouseClick(form.BitBtn1, Qt::LeftButton); });
    EXPECT_EQ(form.ExecDialog(), mrCancel);
}

} // namespace
