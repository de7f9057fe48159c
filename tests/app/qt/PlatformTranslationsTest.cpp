// Qt's own texts in Portuguese: the catalogue beside the program wins over Qt's folder,
// none leaves Qt's English, and with it the message boxes and the file dialog read as
// Qt's Portuguese catalogue has them (Debian's qt6-translations-l10n).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <filesystem>
#include <string>

#include "app/PlatformTranslations.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Checks which catalogue InstallQtTranslations loads from a list of folders, and how Qt's standard
// texts change with it. Each test builds its dialogs after the install and holds the returned
// translator while it reads them, because the translation lasts only as long as that object.
// Captions are read through ButtonText, which strips the '&' mnemonic marks and answers "(none)"
// for a button the box does not have, so a missing button fails as a text comparison and not as a
// null access.
std::string ButtonText(QMessageBox& box, QMessageBox::StandardButton which) {
    QAbstractButton* button = box.button(which);
    return button ? button->text().remove('&').toStdString() : "(none)";
}

std::string QtFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString(); }

TEST(PlatformTranslationsTest, TheProgramsFolderFirstThenQtsAndNoneKeepsEnglish) {
    const std::string catalogue = QtFolder() + "/" + QtPortugueseCatalogue;
    // Everything below needs Qt's own catalogue on this machine; stopping here names the absent
    // path.
    ASSERT_TRUE(std::filesystem::is_regular_file(catalogue)) << catalogue;
    // Only the first folder receives a copy. The second stays without a catalogue, so finding Qt's
    // file after it shows that the search goes on to the next folder.
    test::TempFolder beside, empty;
    std::filesystem::copy_file(catalogue, beside / QtPortugueseCatalogue);
    const QString qt = QString::fromStdString(QtFolder());
    const struct {
        const char* What;
        QStringList Folders;
        std::string Loaded;  // "" : none
    } cases[] = {
        {"beside the program", {QString::fromStdString(beside.Path()), qt}, beside / QtPortugueseCatalogue},
        {"Qt's folder", {QString::fromStdString(empty.Path()), qt}, catalogue},
        {"an empty folder name is passed over", {QString(), qt}, catalogue},
        {"none", {QString::fromStdString(empty.Path())}, ""},
        {"no folders", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The translator belongs to one pass of the loop. Its destruction removes it from the
        // application, so the next case starts from English again.
        std::unique_ptr<QTranslator> translator = InstallQtTranslations(c.Folders);
        QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
        if (c.Loaded.empty()) {
            EXPECT_EQ(translator, nullptr);
            EXPECT_EQ(ButtonText(box, QMessageBox::Yes), "Yes");
        } else {
            ASSERT_NE(translator, nullptr);
            // Both paths are made canonical, so links or a different spelling of the same file do
            // not fail the comparison.
            EXPECT_EQ(std::filesystem::canonical(translator->filePath().toStdString()),
                      std::filesystem::canonical(c.Loaded));
            EXPECT_EQ(ButtonText(box, QMessageBox::Yes), "Sim");
        }
    }
    // the catalogue goes with its translator
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes);
    EXPECT_EQ(ButtonText(box, QMessageBox::Yes), "Yes");
}

TEST(PlatformTranslationsTest, QuestionsAndTheFileDialogInPortuguese) {
    std::unique_ptr<QTranslator> translator = InstallQtTranslations({QString::fromStdString(QtFolder())});
    ASSERT_NE(translator, nullptr);
    QMessageBox box(QMessageBox::Question, "Atenção !", "Deseja fechar a janela corrente ?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
    EXPECT_EQ(ButtonText(box, QMessageBox::Yes), "Sim");
    EXPECT_EQ(ButtonText(box, QMessageBox::No), "Não");
    EXPECT_EQ(ButtonText(box, QMessageBox::Cancel), "Cancelar");
    EXPECT_EQ(ButtonText(box, QMessageBox::Ok), "OK");
    // the program's own texts are left as they are
    EXPECT_EQ(box.text().toStdString(), "Deseja fechar a janela corrente ?");
    EXPECT_EQ(box.windowTitle().toStdString(), "Atenção !");

    QFileDialog dialog(nullptr, "Abrir...");
    // Qt's widget version of the dialog is needed, because the button box looked up below is a
    // child widget that a native dialog would not offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    ASSERT_NE(open, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text().remove('&').toStdString(), "Cancelar");
    // The exact Portuguese caption is left open here; the check only asks that it is no longer the
    // English one.
    EXPECT_NE(open->text().remove('&').toStdString(), "Open");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Abrir...");
}

} // namespace
} // namespace vistrel
