// The folder dialog under the offscreen platform, run through the scripted user-interface
// services: the script plays the user on the open window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include "app/PlmFolderDialog.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Runs TPlmFolderDialog over real temporary folders, with a script in the user's place. Run
// registers the script under the dialog's name and calls Execute, which opens the form and passes
// it to the script; the script's mrOk or mrCancel decides what Execute returns. Inside the script
// the tests compare the form's widgets with the dialog's properties, and afterwards they check
// what the closed dialog has kept. The last test uses the Qt services instead, where a timer
// presses OK.
TPlmFolderDialogForm& FormOf(TUiDialog& dialog) { return dynamic_cast<TPlmFolderDialogForm&>(dialog); }

// The member order matters: scope is built from ui and must go before it, and dir is initialised
// from temp, which removes nothing until the test is over.
class FolderDialogTest : public ::testing::Test {
protected:
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    test::TempFolder temp;
    const std::filesystem::path dir = temp.Path();

    // Runs the dialog with script as the user; its answer is the script's.
    bool Run(TPlmFolderDialog& dialog, std::function<int(TPlmFolderDialogForm&)> script) {
        // Each call replaces the previous script, so one dialog can be run several times in a
        // test. FormOf casts by reference, so a form of another type throws std::bad_cast instead
        // of being misused.
        ui.DialogScripts["TPlmFolderDialog"] = [script](TUiDialog& d) { return script(FormOf(d)); };
        return dialog.Execute();
    }
};

TEST_F(FolderDialogTest, CreationDefaults) {
    TPlmFolderDialog dialog;
    EXPECT_EQ(dialog.Title(), "Browse for Folder");
    // 2949 is 2048 + 512 + 256 + 128 + 4 + 1: six bits, one for each option named in the next
    // check.
    EXPECT_EQ(dialog.Options(), 2949);
    EXPECT_EQ(dialog.Options(), Bit(bfFileSysDirsOnly) | Bit(bfStatusText) | Bit(bfShowPathInStatusArea) |
                                    Bit(bfSyncCustomButton) | Bit(bfAlignCustomButton) | Bit(bfParentCenter));
    EXPECT_EQ(dialog.RootFolder(), sfoDesktopExpanded);
    EXPECT_TRUE(dialog.Ctl3D);
    // Seven option bits become seven flags: the four lowest bits and bits 12 to 14.
    EXPECT_EQ(BrowseFlags(0x7F), 0x700Fu);
    // Of the default 2949 only 4 + 1 lie within the low seven bits, which gives 0x5; the higher
    // options add no flag.
    EXPECT_EQ(BrowseFlags(dialog.Options()), 0x5u);
    // Indexed by the enumerator's value, so the order must match TShellFolder. The ids have gaps:
    // 0 is followed by 2, and 11 by 16.
    const int ids[] = {-1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
    for (int f = sfoDesktopExpanded; f <= sfoPrintHood; ++f) EXPECT_EQ(SpecialFolderId(TShellFolder(f)), ids[f]);
    const TFolderDialogTemplate& t = TPlmFolderDialog::Template();
    EXPECT_GT(t.Dialog.Width(), 212);
    EXPECT_EQ(t.Ok.Top, t.Cancel.Top);
}

TEST_F(FolderDialogTest, OkFollowsWhetherTheSelectedFolderExists) {
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    TPlmFolderDialog dialog;
    dialog.Text = "Selecione a pasta com as imagens";
    int changes = 0, shows = 0;
    dialog.OnChange = [&](TObject*) { ++changes; };
    dialog.OnShow = [&](TObject*) { ++shows; };
    const bool chosen = Run(dialog, [&](TPlmFolderDialogForm& form) {
        EXPECT_EQ(form.windowTitle(), "Browse for Folder");
        EXPECT_EQ(form.TextLabel->text(), "Selecione a pasta com as imagens");
        EXPECT_TRUE(form.SelectFolder(dir / "a"));
        EXPECT_TRUE(form.OkButton->isEnabled());
        EXPECT_EQ(dialog.Directory(), (dir / "a").native());
        EXPECT_EQ(dialog.StatusText(), (dir / "a").native());
        EXPECT_TRUE(form.StatusLabel->text().endsWith("/a"));
        // The item is looked up while the folder still exists. Removing the folder afterwards
        // leaves a stale entry in the tree, which is the state this part needs.
        QTreeWidgetItem* b = form.FindItem(dir / "b");
        EXPECT_NE(b, nullptr);
        std::filesystem::remove(dir / "b");
        // Selecting the stale item makes the form look at the disk again: OK goes off, and the
        // directory and both status texts become empty.
        form.Tree->setCurrentItem(b);
        EXPECT_FALSE(form.OkButton->isEnabled());
        EXPECT_EQ(dialog.Directory(), "");
        EXPECT_EQ(form.StatusLabel->text(), "");
        EXPECT_EQ(dialog.StatusText(), "");
        // A valid folder must be selected again before the click, because clicking a disabled Qt
        // button does nothing and the result would stay at its rejected value.
        EXPECT_TRUE(form.SelectFolder(dir / "a"));
        EXPECT_TRUE(form.OkButton->isEnabled());
        form.OkButton->click();
        // The click closes the form with a Qt result, but Execute goes by what the script returns,
        // so the one is translated into the other.
        return form.result() == QDialog::Accepted ? mrOk : mrCancel;
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(dialog.Directory(), (dir / "a").native());
    EXPECT_EQ(shows, 1);
    // Only a lower bound: the script itself selects three times, and the dialog may also report
    // its initial selection.
    EXPECT_GE(changes, 2);
    EXPECT_EQ(dialog.DialogWindow(), nullptr);
}

TEST_F(FolderDialogTest, CancelGivesAnEmptyDirectory) {
    TPlmFolderDialog dialog;
    dialog.SetDirectory(dir.native());
    EXPECT_EQ(dialog.Directory(), dir.native());
    const bool chosen = Run(dialog, [](TPlmFolderDialogForm& form) {
        form.CancelButton->click();
        return form.result() == QDialog::Accepted ? mrOk : mrCancel;
    });
    EXPECT_FALSE(chosen);
    // Cancel does not restore the directory set before the run; it leaves an empty one.
    EXPECT_EQ(dialog.Directory(), "");
}

TEST_F(FolderDialogTest, AnExistingDirectoryIsSelectedAMissingOneIsNot) {
    // The byte E9 standing alone is not valid UTF-8, so any detour through a Unicode string that
    // replaces bad bytes would change this name and lose the folder.
    const std::filesystem::path deep = dir / "x" / "caf\xe9" / "y";
    std::filesystem::create_directories(deep);
    TPlmFolderDialog dialog;
    // The trailing "/." must be normalised away, since the checks below compare with the plain
    // path.
    dialog.SetDirectory(deep.native() + "/.");
    Run(dialog, [&](TPlmFolderDialogForm& form) {
        EXPECT_EQ(TPlmFolderDialogForm::ItemPath(form.Tree->currentItem()), deep);
        EXPECT_EQ(dialog.Directory(), deep.native());
        return mrOk;
    });
    EXPECT_EQ(dialog.Directory(), deep.native());  // a name that is not UTF-8 keeps its bytes

    dialog.SetDirectory((dir / "missing").native());
    Run(dialog, [&](TPlmFolderDialogForm& form) {
        // A directory that does not exist selects the first top-level item, whose path is "/",
        // instead of leaving the tree without a current item.
        EXPECT_EQ(form.Tree->currentItem(), form.Tree->topLevelItem(0));
        EXPECT_EQ(TPlmFolderDialogForm::ItemPath(form.Tree->currentItem()), "/");
        return mrCancel;
    });
}

TEST_F(FolderDialogTest, TheStatusLineElidesALongPathInTheMiddle) {
    std::filesystem::path deep = dir;
    // Six names of 24 characters, their slashes and "/final" add 156 characters to the temporary
    // path, too long for the status label.
    for (int i = 0; i < 6; ++i) deep /= "pasta-de-exames-numero-" + std::to_string(i);
    deep /= "final";
    std::filesystem::create_directories(deep);
    TPlmFolderDialog dialog;
    dialog.SetDirectory(deep.native());
    Run(dialog, [&](TPlmFolderDialogForm& form) {
        const QString shown = form.StatusLabel->text();
        EXPECT_TRUE(shown.startsWith("/tmp/")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("final")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        // Measured with the label's own font, so the check holds whatever font the platform
        // supplies.
        EXPECT_LE(form.StatusLabel->fontMetrics().horizontalAdvance(shown), form.StatusLabel->width());
        // Only the label is shortened; the property keeps the full path.
        EXPECT_EQ(dialog.StatusText(), deep.native());
        return mrCancel;
    });
}

TEST_F(FolderDialogTest, PositionDialogTable) {
    QWidget parent;
    parent.setGeometry(100, 80, 600, 400);
    parent.show();
    // Taken after show(), because the centred position is reckoned from the parent's outer frame
    // and not from its client area.
    const QRect frame = parent.frameGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const TFolderDialogTemplate& t = TPlmFolderDialog::Template();
    const int w = int(t.Dialog.Width()), h = int(t.Dialog.Height());
    struct TCase {
        const char* Name;
        TFolderDialogOptions Centre;
        QPoint Expected;
    } cases[] = {
        {"parent centre", Bit(bfParentCenter),
         QPoint(frame.left() + (frame.width() - w) / 2, frame.top() + frame.height() / 4)},
        {"screen centre", Bit(bfScreenCenter), QPoint((screen.width() - w) / 2, (screen.height() - h) / 3)},
        {"left and top", 0, parent.mapToGlobal(QPoint(30, 40))},
    };
    // Centring is exact only across. Down, the parent case starts a quarter of the way into the
    // parent's frame, and the screen case leaves a third of the spare height above the dialog.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlmFolderDialog dialog(&parent);
        // The defaults include bfParentCenter, so both centring bits are cleared before the case
        // adds its own.
        dialog.SetOptions(TFolderDialogOptions((dialog.Options() & ~(Bit(bfParentCenter) | Bit(bfScreenCenter))) |
                                               c.Centre));
        // Left and Top are set in every case but count only when neither centring option is on.
        // They are then relative to the parent, so 30,40 goes through mapToGlobal.
        dialog.SetLeft(30);
        dialog.SetTop(40);
        Run(dialog, [&](TPlmFolderDialogForm& form) {
            EXPECT_EQ(form.pos(), c.Expected);
            EXPECT_EQ(form.size(), QSize(w, h));
            EXPECT_EQ(form.parentWidget(), &parent);
            return mrCancel;
        });
    }
    TPlmFolderDialog dialog;
    dialog.SetTop(70000);  // kept in 16 bits
    // 70000 does not fit in 16 signed bits; 70000 - 65536 leaves 4464.
    EXPECT_EQ(dialog.Top(), int16_t(70000));
}

TEST_F(FolderDialogTest, ACustomCheckBoxIsCopiedAndWrittenBackOnOk) {
    QWidget caller;
    QCheckBox box(QString::fromUtf8("Incluir subpastas"), &caller);
    box.setGeometry(5, 6, 150, 20);
    // Counts the signals of the caller's own box. It must still be 0 after OK, so the state is
    // written back without running the caller's handlers.
    int fired = 0;
    QObject::connect(&box, &QCheckBox::clicked, [&] { ++fired; });
    QObject::connect(&box, &QCheckBox::toggled, [&] { ++fired; });
    TPlmFolderDialog dialog(&caller);
    dialog.SetCustomButton(&box);
    const bool chosen = Run(dialog, [&](TPlmFolderDialogForm& form) {
        auto* copy = qobject_cast<QCheckBox*>(form.CustomCopy.data());
        EXPECT_NE(copy, nullptr);
        // A failed EXPECT does not stop the script, so it has to leave by itself before the null
        // copy is used.
        if (!copy) return mrCancel;
        EXPECT_EQ(copy->text(), box.text());
        EXPECT_FALSE(copy->isChecked());
        EXPECT_TRUE(copy->isEnabled());
        const TFolderDialogTemplate& t = TPlmFolderDialog::Template();
        // The place comes from the template, mapped to pixels and shifted by one, while the size
        // is that of the caller's box. The box's own position, 5,6, plays no part.
        EXPECT_EQ(copy->pos(), QPoint(dialog.MapX(t.Status.Left) + 1, dialog.MapY(t.Cancel.Top) - 1));
        EXPECT_EQ(copy->size(), QSize(150, 20));
        copy->click();
        EXPECT_TRUE(copy->isChecked());
        // While the dialog is open the click reaches only the copy; the caller's box changes after
        // OK.
        EXPECT_FALSE(box.isChecked());
        // OK is enabled only for an existing folder, so one is selected before the click.
        EXPECT_TRUE(form.SelectFolder(dir));
        form.OkButton->click();
        return form.result() == QDialog::Accepted ? mrOk : mrCancel;
    });
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(fired, 0);

    // Cancel leaves the box alone; a button gone before the dialog is forgotten
    Run(dialog, [&](TPlmFolderDialogForm& form) {
        // The box is still checked from the first run. This click changes the copy alone, and the
        // cancelled run must not carry that back.
        static_cast<QCheckBox*>(form.CustomCopy.data())->click();
        return mrCancel;
    });
    EXPECT_TRUE(box.isChecked());
    {
        auto gone = std::make_unique<QPushButton>("Rede");
        dialog.SetCustomButton(gone.get());
    }
    EXPECT_EQ(dialog.CustomButton(), nullptr);
}

TEST_F(FolderDialogTest, SetOptionsTable) {
    // Before and Set go to SetOptions in turn, and After is what must remain. The rules look at
    // what was added or removed: from parent centre, asking for both centrings leaves screen
    // centre, and from screen centre it leaves parent centre.
    struct TCase {
        const char* Name;
        TFolderDialogOptions Before;
        TFolderDialogOptions Set;
        TFolderDialogOptions After;
    };
    const TFolderDialogOptions P = Bit(bfParentCenter), S = Bit(bfScreenCenter), St = Bit(bfStatusText),
                               Sp = Bit(bfShowPathInStatusArea), F = Bit(bfFileSysDirsOnly),
                               Dom = Bit(bfDontGoBelowDomain), A = Bit(bfFileSysAncestors),
                               C = Bit(bfBrowseForComputer), Pr = Bit(bfBrowseForPrinter);
    // expected sets from the option rules
    const TCase cases[] = {
        {"screen centre added to parent centre", P, P | S, S},
        {"parent centre added to screen centre", S, P | S, P},
        {"computer", F | A | St, F | A | Pr | St | C, St | C},
        {"printer drops computer", C | St, C | St | Pr, St | Pr},
        {"printer", F | Dom | A | St, F | Dom | A | St | Pr, St | Pr},
        {"computer and printer at once", 0, C | Pr, C},
        {"path in status adds status", 0, Sp, Sp | St},
        {"status removed drops path in status", Sp | St, Sp, 0},
        {"both removed", Sp | St, 0, 0},
        {"path in status kept with status", St, St | Sp, St | Sp},
        {"unchanged", F | St, F | St, F | St},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlmFolderDialog dialog;
        // Starting from no options keeps the default bits from taking part in the change to
        // Before.
        dialog.SetOptions(0);
        dialog.SetOptions(c.Before);
        // Before must itself be a set that the rules leave alone, or the second call would start
        // from something other than the table says.
        ASSERT_EQ(dialog.Options(), c.Before);
        dialog.SetOptions(c.Set);
        EXPECT_EQ(dialog.Options(), c.After);
        // The root turns to the network as soon as the computer option is asked for and stays
        // there. In "printer drops computer" the option is gone at the end, yet the root is still
        // sfoNetwork.
        EXPECT_EQ(dialog.RootFolder(), (c.Before | c.Set) & C ? sfoNetwork : sfoDesktopExpanded);
    }
}

TEST_F(FolderDialogTest, RootFolders) {
    TPlmFolderDialog dialog;
    dialog.SetRootFolder(sfoMyComputer);
    EXPECT_EQ(dialog.RootPath(), "/");
    dialog.SetRootFolder(sfoNetwork);  // nothing here stands for it: no root
    EXPECT_EQ(dialog.RootPath(), "/");
    // An empty path means that the special folder has no place in this file system; RootPath
    // answers "/" for such a root, as the network case shows.
    EXPECT_EQ(SpecialFolderPath(sfoPrinters), "");
    EXPECT_EQ(SpecialFolderPath(sfoDesktopExpanded), "");
}

TEST_F(FolderDialogTest, RunsThroughTheQtServicesModally) {
    TQtUiServices qt;
    TUiServicesScope qtScope(qt);
    TPlmFolderDialog dialog;
    dialog.SetDirectory(dir.native());
    // Queued before Execute, which blocks in its own event loop until the dialog closes; the timer
    // fires once that loop runs.
    QTimer::singleShot(0, [&] {
        if (TPlmFolderDialogForm* form = dialog.DialogWindow()) form->OkButton->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Directory(), dir.native());
}

} // namespace
} // namespace vistrel
