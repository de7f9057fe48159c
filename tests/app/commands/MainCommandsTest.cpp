// The main window's commands over a real main window, study windows and image list
// (offscreen, never shown): the timer, auto-hide, tools, the sync rule, rotations, stack
// order, cine, key images, export, links, and every command on bad input. Dialogs are
// answered by the scripted UI services.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ClientViewerForm.h"
#include "app/Form1.h"
#include "app/GotoImage.h"
#include "app/ImageList.h"
#include "app/MainCommands.h"
#include "app/ScreenLayout.h"
#include "app/ToolbarFlow.h"
#include "app/core/ExportImages.h"
#include "app/core/MakerSettings.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/CalibrateForm.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/graphics/Bitmap24.h"
#include "tests/app/XdgTestFolder.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

// A real CT whose series differs from the phantom's. Opened as a second study it shows whether a
// command stays within the grid's series or reaches every study.
const std::string CtSmall = test::PydicomTestFiles() + "CT_small.dcm";
// An RT plan carries no pixel data, so a pane showing it has a data set but no image to draw.
const std::string NoImage = test::PydicomTestFiles() + "rtplan.dcm";

// Builds a real main window and image list for each test, over a phantom series generated once for
// the suite. Tests trigger the menu items or buttons, or call handlers directly, and then read the
// result through Layout, Grid and Pane. Those go through the commands object, so they follow
// whichever study window is active at that moment.
class MainCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        phantom = std::make_unique<test::TempFolder>();
        // Four slices of 32 pixels: the tests count on both numbers, for example in the four
        // exported files and the 32 x 32 pictures of the HTML page.
        const auto made = test::RunPython(test::SourcePath("tools/series/make_series.py"), {phantom->Path(), "4", "32"}, " 2>&1");
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
    }
    static void TearDownTestSuite() { phantom.reset(); }
    static std::string Slice(int i) { return (*phantom) / ("IM000" + std::to_string(i) + ".DCM"); }
    static std::vector<std::string> Phantom() { return {Slice(1), Slice(2), Slice(3), Slice(4)}; }

    // The order matters: the image list is constructed on the form, and the form then receives a
    // plain pointer to it. The pointer c leads into the form, so it is valid only until the next
    // TearDown and is fetched again here.
    void SetUp() override {
        form = std::make_unique<TForm1>();
        list = std::make_unique<TImageListForm>(*form);
        form->SetImageList(list.get());
        form->resize(800, 600);
        c = &form->Commands();
    }
    // The form goes first, while the list it points to still exists. Left to the members' own
    // destruction the order would be the reverse, because list is declared after form. Some tests
    // call TearDown and SetUp halfway to start over, and a later reset of an empty pointer does
    // nothing.
    void TearDown() override {
        form.reset();
        list.reset();
    }
    // A new study window with a study table per group of files.
    TClientViewerForm& OpenStudy(const std::vector<std::vector<std::string>>& studies) {
        // Replaces whatever answers an earlier step left in the queue before the window is
        // requested. A test that needs another answer sets it after this call, as the calibration
        // test does.
        ui.MessageAnswers = {mrNo, mrNo};
        TClientViewerForm* window = form->GetStudyWindow();
        // never shown: the layout gets its size here
        window->resize(800, 400);
        window->DicomMultiViewer1->SetBounds(0, 0, 800, 400);
        for (const auto& files : studies) {
            // Each inner list becomes a study of its own. OpenStudy({}) therefore gives a window
            // with no study at all, while OpenStudy({{NoImage}}) gives one study whose only data
            // set has no image.
            TPlmDMTable* table = window->NewStudyTable();
            for (const std::string& file : files) table->AddFromFile(file);
        }
        // Forgets the dialogs and messages of the opening, so that a test counts only the calls
        // its own commands cause.
        ui.Calls.clear();
        return *window;
    }
    // These three look up the active window on every call and raise an error when there is none. A
    // reference kept from one of them still means the old window after another has been activated.
    TDicomMultiLayoutViewer& Layout() { return c->ActiveLayoutViewer(); }
    TDicomMultiViewer& Grid() { return c->ActiveViewer(); }
    TCustomDicomImage& Pane() { return Grid().GetActiveView(); }
    // Every image of every study, in order.
    std::vector<TDicomImage*> AllImages() {
        std::vector<TDicomImage*> images;
        // The order is study by study and, within a study, the current list order. Tests index the
        // result by position, so they take it before anything sorts the lists.
        for (TDicomDatasets* study : c->AllStudies())
            for (int i = 0; i < study->ListCount(); ++i) images.push_back(ImageOf(study->ListItem(i)->Attributes.get()));
        return images;
    }
    std::vector<QAction*> AllActions() {
        std::vector<QAction*> actions;
        // A std::function is used because the lambda calls itself for submenus. An entry that
        // opens a submenu is not collected, only its contents, and hidden menus are walked like
        // the others.
        std::function<void(QMenu*)> walk = [&](QMenu* menu) {
            for (QAction* a : menu->actions()) {
                if (a->menu()) {
                    walk(a->menu());
                } else if (!a->isSeparator()) {
                    actions.push_back(a);
                }
            }
        };
        for (QAction* a : form->menuBar()->actions())
            if (a->menu()) walk(a->menu());
        // The toolbar's buttons follow the menu entries, so a command that exists in both places
        // is in the list twice, once for each action.
        for (int n : TMainCommands::ToolButtonNumbers) actions.push_back(c->ToolButton(n));
        return actions;
    }

    static inline std::unique_ptr<test::TempFolder> phantom;
    // Members are built in this order before SetUp makes the form, and TearDown destroys the form
    // before any of them goes. The scope is made from ui, so ui has to be declared ahead of it.
    testing::TXdgTestFolder xdg;
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TImageListForm> list;
    TMainCommands* c = nullptr;
};

// Gives the caption as UTF-8, so that accented captions compare equal to the literals in this
// file.
std::string Text(const QAction* a) { return a->text().toStdString(); }

// One line per menu entry: its path, tag, kind (check, radio group letter by first
// appearance, on when checked), hidden, shortcut; "-" for a separator.
std::vector<std::string> Describe(QMenuBar& bar) {
    std::vector<std::string> lines;
    // The map lives outside the walk, so the letters run on through the whole bar: a group first
    // met in "Medidas" continues after those of "Ferramentas" instead of starting again at A.
    std::map<const QActionGroup*, char> groups;
    std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* menu, const std::string& path) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                lines.push_back(path + "-");
                continue;
            }
            std::string line = path + Text(a);
            // A submenu's line ends here with " >" and carries no tag, kind or shortcut. Its
            // entries follow with two more spaces of indent.
            if (a->menu()) {
                lines.push_back(line + (a->isVisible() ? " >" : " > hidden"));
                walk(a->menu(), path + "  ");
                continue;
            }
            line += " | " + std::to_string(a->data().toInt());
            if (const QActionGroup* g = a->actionGroup()) {
                // The right side is evaluated before groups[g] inserts the new entry, as C++17
                // guarantees for an assignment. The first group therefore sees size 0 and becomes
                // A, the second sees 1 and becomes B.
                if (!groups.count(g)) groups[g] = char('A' + groups.size());
                line += std::string(" | radio ") + groups[g];
            } else if (a->isCheckable()) {
                line += " | check";
            }
            if (a->isChecked()) line += " on";
            // Without an argument toString gives Qt's portable form, so "Ctrl+O" reads the same
            // under any system language.
            if (!a->shortcut().isEmpty()) line += " | " + a->shortcut().toString().toStdString();
            lines.push_back(line);
        }
    };
    for (QAction* a : bar.actions()) {
        lines.push_back(Text(a));
        // The walk uses the menu without testing it, so every entry of the bar itself must open a
        // menu.
        walk(a->menu(), "  ");
    }
    return lines;
}

// Oracle: the menu bar as documented, item by item (captions byte for byte with
// their typos, tags, radio groups, check marks, shortcuts, the hidden submenu).
TEST_F(MainCommandsTest, MenuBarAsListed) {
    // Tags repeat freely, because each handler reads them against its own table: 5 is "Zoom" in
    // one menu and "Poligono" in another. Radio group C spans entries that lie far apart, while
    // "Lupa", "3D Cursor" and "Densidade (HU)" are plain check items outside it. The colour
    // submenu holds only "Nenhuma..." and a separator, because this test loads no colour tables.
    const std::vector<std::string> expected = {
        "Arquivos",
        "  Abrir uma pasta de imagens DICOM... | 0 | Ctrl+O",
        "  Abrir uma imagem DICOM... | 0",
        "  Exportar.... | 0",
        "  -",
        "  DICOM Dump | 0 | Ctrl+Alt+D",
        "  Barra de ferramentas >",
        "    Auto ocultar | 0 | check",
        "    -",
        "    Pequeno | 0 | radio A",
        "    Médio | 1 | radio A on",
        "    Grande | 2 | radio A",
        "    -",
        "    Padrão a esquerda | 0 | radio B",
        "    Padrão a direita | 1 | radio B",
        "    Padrão em cima | 2 | radio B on",
        "    Padrão em baixo | 3 | radio B",
        "    -",
        "    Exibir barra de status | 0 | check on",
        "  -",
        "  Lista de imagens | 0 | check",
        "  -",
        "  &Sair | 0 | Alt+F4",
        "Ferramentas",
        "  Nenhuma ( Botão esquerdo do mouse ) | -1 | radio C",
        "  Pilha | 0 | radio C",
        "  Ordenação da pilha >",
        "    Número da imagem | 0 | radio D on",
        "    Localização do corte | 1 | radio D",
        "    Localização do corte inverso | 2 | radio D",
        "    Hora da aquisição | 3 | radio D",
        "    Hora da imagem | 4 | radio D",
        "    -",
        "    Localizar imagem... | 0",
        "  -",
        "  Window/Level Options > hidden",
        "    Linear | 0 | radio E on",
        "    Sigmoidal | 1 | radio E",
        "    Custom... | 2 | radio E",
        "    Sensitivity... | 3 | radio E",
        "  Reset | 0",
        "  -",
        "  Inverter | 0 | check",
        "  Lupa | 10 | check",
        "  Pan | 4 | radio C",
        "  Selecionar Zoom | 6 | radio C",
        "  Zoom | 5 | radio C",
        "  Opções de zoom >",
        "    100% | 0",
        "    200% | 1",
        "    400% | 2",
        "    Customizar... | 3",
        "  -",
        "  3D Cursor | 8 | check",
        "  Densidade (HU) | 9 | check",
        "  Linha de densidade (HU) | 7 | radio C",
        "  Paleta de cores (LUT)... >",
        "    Nenhuma... | 0",
        "    -",
        "  -",
        "  Layout de tela | 0",
        "  Exibir informações sobre o estudo | 0",
        "  Exibir rótulos | 0 | check on",
        "  -",
        "  Exibir todas as linhas de referência | 0 | radio F",
        "  Exibir a linha de referência corrente | 0 | radio F",
        "  Exibir a primeira e a última linha de referência | 0 | radio F",
        "  Esconde a linha de referência | 0 | radio F on",
        "  -",
        "  Sincronização automatica das séries | 0 | radio G",
        "  Sincronização manual das séries | 1 | radio G on",
        "  -",
        "  Virar Horizontal | 0 | check",
        "  Virar Vertical | 0 | check",
        "Medidas",
        "  Linha | 0 | radio H",
        "  -",
        "  Desenhar comprimento | 4 | radio H",
        "  Poligono | 5 | radio H",
        "  Ângulo | 6 | radio H",
        "  ROI ( Circulo ) | 8 | radio H",
        "  -",
        "  Calibrar a medida | 0",
        "  Limpar medidas | 0",
        "Navegação",
        "  Série anterior | 0",
        "  Próxima série | 0",
        "  Imagem anterior | 0",
        "  Próxima imagem | 0",
        "  -",
        "  Mouse Wheel - Zoom | 0 | radio I",
        "  Mouse Wheel - Stack | 1 | radio I on",
        "Cine",
        "  Iniciar | 0 | check",
        "  Velocidade >",
        "    30fps | 0 | radio J on",
        "    25fps | 1 | radio J",
        "    20fps | 2 | radio J",
        "    15fps | 3 | radio J",
        "    10fsp | 4 | radio J",
        "    5fps | 5 | radio J",
        "    2fps | 6 | radio J",
        "    1fps | 7 | radio J",
        "  Direção | 0 | check",
        "Windows",
        "  Cascata | 0",
        "  Título | 0",
        "Ajuda",
        "  &Conteúdo | 0",
        "  -",
        "  Conheça a Quelby... | 0",
        "  Conheça o Corvatek... | 0",
        "  -",
        "  Sobre... | 0",
    };
    // The comparison runs to the longer of the two lists and fills the shorter one with "(none)",
    // so surplus and missing entries both show. One entry too many shifts all later lines, which
    // makes the first reported line the one to look at.
    const std::vector<std::string> got = Describe(*form->menuBar());
    for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i)
        EXPECT_EQ(i < got.size() ? got[i] : "(none)", i < expected.size() ? expected[i] : "(none)") << "line " << i;
    // the shortcuts' key codes as documented (Ctrl 0x4000, Alt 0x8000)
    EXPECT_EQ(c->itemAbrir->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(c->DICOMDump1->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    EXPECT_EQ(c->itemSair->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
}

// Oracle: the toolbar's table (button, caption, hint, tag, kind: the mouse tools one
// radio group, the two synchronisation buttons another, check buttons, check marks).
TEST_F(MainCommandsTest, ToolbarAsListed) {
    // Kind packs two facts into one string: the part in front names the group or "check", and a
    // trailing " on" means checked at the start. An empty Kind is a plain button, and a null Hint
    // means that the tooltip repeats the caption.
    struct Row { int Number; const char* Caption; const char* Hint; int Tag; const char* Kind; };
    const Row rows[] = {
        {3, "Abrir", "Abrir uma image DICOM", 0, ""},
        {7, "Nenhuma ( Ação do Mouse )", nullptr, -1, "tools"},
        {5, "Pilha", nullptr, 0, "tools"},
        {9, "Pan", nullptr, 4, "tools"},
        {8, "Lupa", nullptr, 10, "tools"},
        {10, "Selecionar Zoom", nullptr, 6, "tools"},
        {11, "Reset", nullptr, 0, ""},
        {51, "Exibir rótulos", nullptr, 0, "check on"},
        {13, "Adicionar uma anotação", "Adicionar um anotação", 10, "tools"},
        {14, "Cine", nullptr, 0, "check"},
        {15, "Layout de tela", nullptr, 0, ""},
        {18, "Seleciona/Desmarca todas as séries", nullptr, 0, ""},
        {17, "Seleciona/Desmarca todas as imagens da série selecionada", nullptr, 0, ""},
        {19, "Exibir informações sobre o estudo", nullptr, 0, ""},
        {24, "Série anterior", nullptr, 0, ""},
        {25, "Próxima série", nullptr, 0, ""},
        {26, "Imagem anterior", nullptr, 0, ""},
        {27, "Próxima imagem", nullptr, 0, ""},
        {28, "Linha", nullptr, 0, "tools"},
        {31, "Calibrar medida", nullptr, 11, ""},
        {56, "Desenhar comprimento", nullptr, 4, "tools"},
        {29, "Ângulo", nullptr, 6, "tools"},
        {50, "ROI ( circulo )", nullptr, 8, "tools"},
        {30, "Limpar todas ferramentas de medidas", nullptr, 0, ""},
        {12, "3D Cursor", nullptr, 8, "tools"},
        {32, "Exibir todas as linhas de referência", nullptr, 0, "check"},
        {33, "Exibir a primeira e a última linha de referência", nullptr, 0, "check"},
        {49, "Exibir a linha de referência corrente", nullptr, 0, "check"},
        {69, "Esconde a linha de referência", nullptr, 0, "check on"},
        {34, "Sincronização automatica das séries", nullptr, 0, "sync"},
        {35, "Sincronização manual das séries", nullptr, 1, "sync on"},
        {36, "Virar na Horizontal", nullptr, 0, "check"},
        {37, "Virar Vertical", nullptr, 0, "check"},
        {38, "Girar 90 graus no sentido anti-horário", nullptr, 0, ""},
        {39, "Girar 90 graus no sentido horário", nullptr, 0, ""},
        {40, "Inverter", nullptr, 0, "check"},
        {43, "Visualizar Key Image", nullptr, 0, "check"},
        {48, "Lista de imagens", nullptr, 0, "check"},
    };
    // Has to hold before the loop, which uses the row's index to read ToolButtonNumbers.
    ASSERT_EQ(std::size(rows), std::size(TMainCommands::ToolButtonNumbers));
    // Buttons 7 and 34 stand for their groups. Both groups must exist and differ: a button outside
    // any group has a null group, which would otherwise compare equal to a missing one and pass
    // for a member.
    const QActionGroup* tools = c->ToolButton(7)->actionGroup();
    const QActionGroup* sync = c->ToolButton(34)->actionGroup();
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(tools, sync);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(TMainCommands::ToolButtonNumbers[i], r.Number) << "position " << i;
        QAction* b = c->ToolButton(r.Number);
        ASSERT_NE(b, nullptr) << r.Number;
        EXPECT_EQ(b->objectName().toStdString(), "ToolButton" + std::to_string(r.Number));
        EXPECT_EQ(Text(b), r.Caption) << r.Number;
        EXPECT_EQ(b->toolTip().toStdString(), r.Hint ? r.Hint : r.Caption) << r.Number;
        EXPECT_EQ(b->data().toInt(), r.Tag) << r.Number;
        const std::string kind = r.Kind;
        const QActionGroup* g = b->actionGroup();
        EXPECT_EQ(g == tools, kind.rfind("tools", 0) == 0) << r.Number;
        EXPECT_EQ(g == sync, kind.rfind("sync", 0) == 0) << r.Number;
        EXPECT_EQ(b->isCheckable(), !kind.empty()) << r.Number;
        // The length test comes first because size() - 3 on an empty string would wrap round to a
        // huge position and make substr throw. "check on" passes, and plain "sync" yields "ync"
        // and counts as unchecked.
        EXPECT_EQ(b->isChecked(), kind.size() > 3 && kind.substr(kind.size() - 3) == " on") << r.Number;
    }
    // the timer's list is every button but "Abrir"
    std::vector<int> study(std::begin(TMainCommands::ToolButtonNumbers) + 1, std::end(TMainCommands::ToolButtonNumbers));
    std::sort(study.begin(), study.end());
    // Only the local copy is sorted, so StudyButtonNumbers itself has to be in ascending order. A
    // new button must be added to both lists.
    EXPECT_EQ(study, std::vector<int>(std::begin(TMainCommands::StudyButtonNumbers), std::end(TMainCommands::StudyButtonNumbers)));
}

// A radio item without a handler ("Exibir todas as linhas de referência" and its two
// neighbours in the menu) keeps the marks as they were when clicked.
TEST_F(MainCommandsTest, ItemsWithoutHandlerChangeNothing) {
    // With a study open, a guard against a missing window cannot be what keeps the marks
    // unchanged.
    OpenStudy({Phantom()});
    for (QAction* a : {c->ShowAllReferenceLines1, c->ShowCurrentReferenceLine1, c->ShowFirstLastReferenceLines1}) {
        // Qt flips a checkable action before it tells anyone about the trigger, so the marks hold
        // only if something puts them back afterwards.
        a->trigger();
        EXPECT_FALSE(a->isChecked()) << Text(a);
        EXPECT_TRUE(c->HideReferenceLine1->isChecked()) << Text(a);
        EXPECT_EQ(c->ReferenceLineMode(), rlmHide) << Text(a);
    }
}

// Oracle: the toolbar wraps (top: rows in the buttons' order, each within the window's
// width, none behind the chevron; at a side: columns), by the buttons' own sizes.
TEST_F(MainCommandsTest, ToolbarWrapsOntoRowsAndColumns) {
    QToolBar& bar = *c->Toolbar();
    TToolbarFlow& flow = *c->ToolbarFlow();
    auto settle = [] {
        // One round is not enough: a resize posts layout requests, and handling those can post
        // more. The sizes are read only after several rounds.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    };
    OpenStudy({Phantom()});
    // the test hides buttons itself below; a tick of its own would show them again
    c->Timer1->stop();
    form->resize(800, 600);
    form->show();
    // The tick makes the study buttons visible, so that all 38 take part in the layout. With the
    // timer stopped, it is the only tick in this test.
    c->Timer1Timer();
    // the buttons as the flow placed them, in the toolbar's order; each inside the
    // toolbar, none overlapping the one before it along its line
    auto lines = [&](bool rows) {
        // Collects where each row or column starts and returns how many there are. "Across" is the
        // coordinate that stays the same along a line, y for rows and x for columns; when it
        // changes a new line has begun, and it may only grow. Within a line each button must start
        // behind the end of the one before it.
        std::vector<int> starts;
        QRect previous;
        const QRect inside(QPoint(0, 0), bar.size());
        for (size_t i = 0; i < flow.Buttons().size(); ++i) {
            QToolButton* b = flow.Buttons()[i];
            EXPECT_EQ(b->defaultAction(), c->ToolButton(TMainCommands::ToolButtonNumbers[i])) << i;
            EXPECT_TRUE(b->isVisible()) << i;
            const QRect r(b->mapTo(&bar, QPoint(0, 0)), b->size());
            EXPECT_TRUE(inside.contains(r)) << i << " at " << r.x() << "," << r.y();
            const int across = rows ? r.y() : r.x(), along = rows ? r.x() : r.y();
            if (starts.empty() || across != starts.back()) {
                if (!starts.empty()) {
                    EXPECT_GT(across, starts.back()) << i;
                }
                starts.push_back(across);
            } else {
                // QRect's right() and bottom() name the last pixel inside the rectangle, so the
                // next button may start one further on.
                EXPECT_GE(along, rows ? previous.right() + 1 : previous.bottom() + 1) << i;
            }
            previous = r;
        }
        return starts.size();
    };
    auto chevronShown = [&] {
        // This is the name Qt gives to a toolbar's overflow button. The object can exist while
        // nothing overflows, so its visibility is what counts.
        auto* chevron = bar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        return chevron && chevron->isVisible();
    };

    form->resize(800, 600);
    settle();
    const int button = flow.Buttons()[0]->sizeHint().width();
    const size_t perRow = size_t(flow.width() / button);
    const size_t rows = lines(true);
    // This is 38 / perRow rounded up. If twenty buttons fit in a row, (38 + 19) / 20 gives 2 rows.
    // It takes the first button's width for all of them, so buttons of unequal width would break
    // the calculation and not necessarily the layout.
    EXPECT_EQ(rows, (38 + perRow - 1) / perRow);
    EXPECT_GT(rows, 1u);
    EXPECT_LE(bar.width(), form->width());
    EXPECT_GE(bar.height(), flow.ExtentFor(flow.width()));
    EXPECT_FALSE(chevronShown());

    // Less width has to give more rows, still without the overflow button.
    form->resize(500, 600);
    settle();
    EXPECT_GT(lines(true), rows);
    EXPECT_FALSE(chevronShown());

    // Keeps the width before the toolbar moves to the side, to compare it once the columns are
    // laid out.
    const int narrow = form->width();
    c->DefaultLeft1->trigger();
    settle();
    EXPECT_EQ(flow.Orientation(), Qt::Vertical);
    // the old rows' size never counted as the columns' length: the window kept its width
    EXPECT_EQ(form->width(), narrow);
    EXPECT_GT(lines(false), 1u);
    EXPECT_FALSE(chevronShown());

    // hidden buttons take no room: "Abrir" alone is one row
    c->DefaultTop1->trigger();
    for (int n : TMainCommands::StudyButtonNumbers) c->ToolButton(n)->setVisible(false);
    settle();
    EXPECT_EQ(flow.height(), flow.Buttons()[0]->sizeHint().height());
    EXPECT_TRUE(flow.Buttons()[0]->isVisible());
    EXPECT_FALSE(flow.Buttons()[1]->isVisible());

}

// The toolbar's pictures at 32 pixels, and 24 and 48 once chosen.
TEST_F(MainCommandsTest, ToolbarPictures) {
    // the pictures: 32 pixels, and 24 and 48 once chosen
    EXPECT_EQ(form->ImageList1.size(), 38);
    EXPECT_EQ(form->ImageList1[0].width(), 32);
    // each picture draws something, and no two are alike
    for (qsizetype i = 0; i < form->ImageList1.size(); ++i) {
        const QImage& picture = form->ImageList1[i];
        // Counts clearly opaque pixels. More than 20 of the 1024 in a 32 x 32 picture are enough
        // to tell a drawing from an empty image, which is all this check wants.
        int opaque = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) opaque += qAlpha(picture.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 20) << "picture " << i;
        // Each picture is compared with those before it, which covers all 703 pairs of the 38
        // once.
        for (qsizetype j = 0; j < i; ++j) EXPECT_NE(picture, form->ImageList1[j]) << i << " " << j;
    }
    EXPECT_FALSE(c->ToolButton(3)->icon().isNull());
    auto* chevron = c->Toolbar()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(chevron, nullptr);
    EXPECT_EQ(chevron->toolTip().toStdString(), "Mais botões");
    EXPECT_EQ(c->Toolbar()->iconSize(), QSize(32, 32));
    c->Small1->trigger();
    EXPECT_EQ(c->Toolbar()->iconSize(), QSize(24, 24));
    // The small pictures are looked at only after "Pequeno" has been chosen, and there must be one
    // for each button.
    ASSERT_EQ(form->FSmallImages.size(), 38);
    // The buttons are widgets inside the flow with an icon size of their own, so the toolbar's
    // size alone would not prove that they changed.
    for (QToolButton* b : c->ToolbarFlow()->Buttons()) EXPECT_EQ(b->iconSize(), QSize(24, 24));
    c->Large1->trigger();
    EXPECT_EQ(c->Toolbar()->iconSize(), QSize(48, 48));
    for (QToolButton* b : c->ToolbarFlow()->Buttons()) EXPECT_EQ(b->iconSize(), QSize(48, 48));
    EXPECT_TRUE(c->Large1->isChecked());
    EXPECT_FALSE(c->Medium1->isChecked());
}

// Oracle: the timer's list of study commands; the open commands stay.
TEST_F(MainCommandsTest, TimerShowsTheStudyCommandsExactlyWithAWindow) {
    // A menu in the bar is shown or hidden through its menuAction, so that action stands for the
    // whole menu here. The lambda builds the list anew on each call, once before and once after
    // the study is opened.
    auto studyItems = [&] {
        std::vector<QAction*> items = {c->itemExportar, c->N5, c->DICOMDump1, c->Imageliistform1};
        for (QMenu* m : {c->Ferramentas1, c->Medidas1, c->Navegacao1, c->Cine1, c->Windows1}) items.push_back(m->menuAction());
        for (int n : TMainCommands::StudyButtonNumbers) items.push_back(c->ToolButton(n));
        return items;
    };
    // The handler is called directly, so the test does not depend on an event loop or on the
    // timer's interval.
    c->Timer1Timer();
    for (QAction* a : studyItems()) EXPECT_FALSE(a->isVisible()) << Text(a);
    for (QAction* a : {c->itemAbrir, c->itemAbrirImagem, c->ToolButton(3), c->N2, c->N6}) EXPECT_TRUE(a->isVisible());
    OpenStudy({Phantom()});
    c->Timer1Timer();
    for (QAction* a : studyItems()) EXPECT_TRUE(a->isVisible()) << Text(a);
    for (QAction* a : {c->itemAbrir, c->itemAbrirImagem, c->ToolButton(3), c->N2, c->N6}) EXPECT_TRUE(a->isVisible());
}

// Oracle: the timer's bands (top 10 pixels, bottom 10 pixels above the status bar).
TEST_F(MainCommandsTest, AutoHideTopAndBottomBands) {
    QPoint cursor;
    // The commands read the mouse position through this function, so the test moves the pointer by
    // changing a variable. The pointer of the machine running the test has no influence.
    c->CursorSource = [&] { return cursor; };
    const int top = form->menuWidget()->height();
    // Turns a position below the menu bar into a screen position, so y = 0 is the first pixel
    // under the menu, as the band rule counts it.
    auto at = [&](int x, int y) { cursor = form->mapToGlobal(QPoint(x, top + y)); };
    c->AutoHide1->trigger();
    ASSERT_TRUE(c->AutoHide1->isChecked());
    QToolBar& bar = *c->Toolbar();
    EXPECT_TRUE(bar.isHidden());

    at(400, 5);
    c->Timer1Timer();
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(c->ToolbarEdge(), 1);
    EXPECT_EQ(bar.geometry().top(), top);
    EXPECT_EQ(bar.width(), form->width());
    // The toolbar's own height is the last position that keeps it shown, and one pixel more hides
    // it. This is the same limit as 40 and 41 in the rule's own table, here with the real height.
    at(400, bar.height());
    c->Timer1Timer();
    EXPECT_FALSE(bar.isHidden());
    at(400, bar.height() + 1);
    c->Timer1Timer();
    EXPECT_TRUE(bar.isHidden());

    // The height the band rule works with: the window less the menu bar above and the status bar
    // below. The floating toolbar must then lie 8 pixels above that bottom edge.
    const int h = form->height() - top - form->StatusBar2->height();
    at(400, h - 5);
    c->Timer1Timer();
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(c->ToolbarEdge(), 4);
    EXPECT_EQ(bar.geometry().top(), top + h - bar.height() - 8);
    // The toolbar stays down to y = h - bar.height(), so one pixel less is the first position that
    // hides it.
    at(400, h - bar.height() - 1);
    c->Timer1Timer();
    EXPECT_TRUE(bar.isHidden());

    // without the status bar the band moves down by its height
    c->StatusBar1->trigger();
    EXPECT_TRUE(form->StatusBar2->isHidden());
    // The same position floated the toolbar a moment ago. With the status bar gone the usable
    // height has grown, and the point now lies above the bottom band.
    at(400, h - 5);
    c->Timer1Timer();
    EXPECT_TRUE(bar.isHidden());
    at(400, form->height() - top - 5);
    c->Timer1Timer();
    EXPECT_FALSE(bar.isHidden());

    // unchecked: docked and shown again
    c->AutoHide1->trigger();
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(form->toolBarArea(&bar), Qt::TopToolBarArea);
}

// Oracle: the mouse-tool and measurement tables (a measurement leaves the right tool
// alone); during cine nothing changes.
TEST_F(MainCommandsTest, ToolsAsTagTables) {
    OpenStudy({Phantom()});
    // State carries over from row to row. A measurement sets the left tool to none and leaves the
    // right one as it was, so the rows from Ruler1 on expect miWindow only because the row before
    // them, button 9, left it there. Placed right after a 3D cursor row, they would have to expect
    // mi3DCursor.
    struct Case { QAction* Action; TMouseInteract Left, Right; TDrawObjectKind Kind; bool Checked; };
    const Case cases[] = {
        {c->Stack1, miStack, miWindow, dkNone, true},
        {c->Scroll1, miScroll, miWindow, dkNone, true},
        {c->Zoom1, miZoom, miWindow, dkNone, true},
        {c->SelectZoom1, miSelectZoom, miWindow, dkNone, true},
        {c->LineProfile1, miLineProfile, miWindow, dkNone, false},
        {c->Cursor3D1, miNone, mi3DCursor, dkNone, true},
        {c->Probe1, miProbe, miWindow, dkNone, true},
        {c->Magnifier1, miMagnifier, miWindow, dkNone, true},
        {c->None1, miNone, miWindow, dkNone, true},
        {c->ToolButton(12), miNone, mi3DCursor, dkNone, true},
        {c->ToolButton(9), miScroll, miWindow, dkNone, true},
        {c->Ruler1, miNone, miWindow, dkRuler, true},
        {c->Polygon1, miNone, miWindow, dkPolygon, true},
        {c->ROICircle1, miNone, miWindow, dkROICircle, true},
        {c->ToolButton(13), miNone, miWindow, dkText, true},
        {c->ToolButton(56), miNone, miWindow, dkPolyline, true},
    };
    for (const Case& k : cases) {
        k.Action->trigger();
        EXPECT_EQ(Layout().LeftMouseInteract(), k.Left) << Text(k.Action);
        EXPECT_EQ(Layout().RightMouseInteract(), k.Right) << Text(k.Action);
        EXPECT_EQ(Layout().DrawKind(), k.Kind) << Text(k.Action);
        EXPECT_EQ(k.Action->isChecked(), k.Checked) << Text(k.Action);
    }
    // a sender that is no item or button counts as tag 0
    c->Pan1Click(nullptr);
    EXPECT_EQ(Layout().LeftMouseInteract(), miStack);
    // the toolbar's tools check one another
    c->ToolButton(5)->trigger();
    EXPECT_TRUE(c->ToolButton(5)->isChecked());
    EXPECT_FALSE(c->ToolButton(56)->isChecked());

    // A running cine blocks the tool commands, so the values checked below are those left by the
    // last click before it: button 5, tag 0, which is miStack without a draw kind.
    Pane().SetCineEnabled(true);
    ASSERT_TRUE(Pane().IsCineRunning());
    c->Zoom1->trigger();
    c->ToolButton(28)->trigger();
    EXPECT_EQ(Layout().LeftMouseInteract(), miStack);
    EXPECT_EQ(Layout().DrawKind(), dkNone);
    // The refused items must not keep the mark that Qt set on the click; the previous marks have
    // to come back.
    EXPECT_FALSE(c->Zoom1->isChecked());
    EXPECT_FALSE(c->ToolButton(28)->isChecked());
    EXPECT_TRUE(c->ToolButton(5)->isChecked());
    // Menu and toolbar keep separate marks for the mouse tools. None1 was the last menu tool
    // chosen in the table and button 5 the last on the toolbar, so both are still checked.
    EXPECT_TRUE(c->None1->isChecked());
    Pane().SetCineEnabled(false);
}

// Oracle: the sync rule (sync on: all studies less the selected ones while automatic
// synchronisation is checked; off: the grid's series) for the flips, the inversion and
// the reset, and the zoom (sync on: every image; off: the pane's).
TEST_F(MainCommandsTest, SyncRuleForFlipsInversionAndZoom) {
    OpenStudy({Phantom(), {CtSmall}});
    const std::vector<TDicomImage*> images = AllImages();  // 4 phantom slices, then the CT
    ASSERT_EQ(images.size(), 5u);
    // Makes sure the active grid shows the phantom's series. The expectations with sync off, the
    // first four images and not the CT, depend on it.
    ASSERT_EQ(Grid().SeriesUID(), c->AllStudies()[0]->ListItem(0)->Attributes->GetString(0x0020, 0x000E));
    c->AllStudies()[0]->ListItem(1)->Attributes->SetImageIsSelected0(true);  // slice 2 selected

    // Zoomed is kept apart from Reached because the zoom follows another rule: with sync on it
    // reaches the selected image too, and with sync off only the image in the pane.
    struct Mode { const char* Name; QAction* Item; bool ForceSyncOn; std::vector<bool> Reached; std::vector<bool> Zoomed; };
    const Mode modes[] = {
        {"manual: sync off", c->ManualSeriesSynchronization1, false, {1, 1, 1, 1, 0}, {0, 0, 0, 0, 0}},
        {"automatic: sync on less the selected", c->AutoSeriesSynchronization1, false, {1, 0, 1, 1, 1}, {1, 1, 1, 1, 1}},
        {"manual with sync on: all", c->ManualSeriesSynchronization1, true, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
    };
    struct Command { const char* Name; QAction* Item; std::function<bool(TDicomImage&)> Read; };
    const Command commands[] = {
        {"Inverter", c->Invert1, [](TDicomImage& i) { return i.Invert; }},
        {"Virar Horizontal", c->FlipHorizontal1, [](TDicomImage& i) { return i.FlipHorizontal; }},
        {"Virar Vertical", c->FlipVertical1, [](TDicomImage& i) { return i.FlipVertical; }},
    };
    for (const Mode& m : modes) {
        m.Item->trigger();
        // Choosing the manual item switches sync off, so it is switched on again behind the item's
        // back. This gives the third combination, sync on without automatic mode, in which the
        // selected slice is reached as well.
        if (m.ForceSyncOn) Layout().SetUpdateAllImageProperty(true);
        for (const Command& k : commands) {
            k.Item->trigger();  // on
            for (size_t i = 0; i < images.size(); ++i)
                EXPECT_EQ(k.Read(*images[i]), m.Reached[i]) << m.Name << " " << k.Name << " image " << i;
            // The second click has to undo the first everywhere, so that the next command and the
            // next mode start from images without any flag set.
            k.Item->trigger();  // off again
            for (TDicomImage* image : images) EXPECT_FALSE(k.Read(*image)) << m.Name << " " << k.Name;
        }
        // "Reset": sync off the grid's list (here the series), on as the sync rule
        for (TDicomImage* image : images) image->Rotation = 2;
        // Every image was given rotation 2 as a marker. After the reset, a 0 shows that an image
        // was reached and a 2 that it was passed over.
        c->ResetImageSettings1->trigger();
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(images[i]->Rotation, m.Reached[i] ? 0 : 2) << m.Name << " reset " << i;
        // Takes the markers away and sets a common zoom, so that the values read after the 200%
        // entry can come only from that entry.
        for (TDicomImage* image : images) image->Rotation = 0;
        for (TDicomImage* image : images) image->Zoom = 1.0;
        c->ZoomOptions1->actions()[1]->trigger();  // 200%
        for (size_t i = 0; i < images.size(); ++i) {
            const bool pane = images[i] == Pane().Image();
            // The condition is (zoomed or pane) ? 2.0 : 1.0. With sync off the table says no for
            // all five, and the pane's own image alone reaches 2.0.
            EXPECT_EQ(images[i]->Zoom, m.Zoomed[i] || pane ? 2.0 : 1.0) << m.Name << " zoom " << i;
        }
    }
    // the toolbar buttons follow the items
    c->Invert1->trigger();
    EXPECT_TRUE(c->ToolButton(40)->isChecked());
    c->ToolButton(36)->trigger();
    EXPECT_TRUE(c->FlipHorizontal1->isChecked());
    EXPECT_TRUE(c->ToolButton(36)->isChecked());
}

// Oracle: counter-clockwise then clockwise returns to the first rotation, zoom 1.0, no pan.
TEST_F(MainCommandsTest, RotationsReturnWithZoomOneAndNoPan) {
    OpenStudy({Phantom()});
    // A reference into the pane: the rotation commands are expected to change this same image
    // object. Zoom and pan start away from their defaults, or the reset to 1.0 and 0 would go
    // unnoticed.
    TDicomImage& image = *Pane().Image();
    image.Zoom = 2.5;
    image.PanX = 7;
    image.PanY = -3;
    c->ToolButton(38)->trigger();
    // Rotation counts quarter turns counter-clockwise. Button 38 goes from 0 to 1, button 39 goes
    // back to 0 and from there wraps to 3 instead of becoming negative.
    EXPECT_EQ(image.Rotation, 1);
    EXPECT_EQ(image.Zoom, 1.0);
    EXPECT_EQ(image.PanX, 0);
    EXPECT_EQ(image.PanY, 0);
    c->ToolButton(39)->trigger();
    EXPECT_EQ(image.Rotation, 0);
    c->ToolButton(39)->trigger();
    EXPECT_EQ(image.Rotation, 3);
    // the series turns along (sync off)
    for (TDicomImage* other : AllImages()) EXPECT_EQ(other->Rotation, 3);
}

// Oracle: the phantom's slice locations grow with the instance number, so the inverse
// slice order is the reverse instance order; the grid keeps the data set it shows.
TEST_F(MainCommandsTest, StackOrderSortsAndAClickOnTheCheckedItemUnchecksIt) {
    OpenStudy({Phantom()});
    // The list is sorted in place, so this reference and the data set pointers taken from it stay
    // good through all the sorts.
    TDicomDatasets& table = *Grid().DicomDatasets();
    auto order = [&] {
        std::vector<int> numbers;
        // Element (0020,0013) is the Instance Number, which names the slices independently of
        // their place in the list.
        for (int i = 0; i < table.ListCount(); ++i) numbers.push_back(table.ListItem(i)->Attributes->GetInteger(0x0020, 0x0013));
        return numbers;
    };
    // Index 1 is slice 2. After the reversal the same slice lies at index 2, so the grid has to
    // change its index to go on showing the same data set.
    Grid().SetCurrentImage(1);
    const TDicomDataset* shown = table.GetItem(Grid().GetCurrentImage());
    c->SliceLocationInverse1->trigger();
    EXPECT_TRUE(c->SliceLocationInverse1->isChecked());
    EXPECT_FALSE(c->ImageNumber1->isChecked());
    EXPECT_EQ(c->StackOrder(), 2);
    EXPECT_EQ(order(), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(table.GetItem(Grid().GetCurrentImage()), shown);
    // A second click on the checked order only removes the mark. The list keeps its inverse order
    // and is not sorted back.
    c->SliceLocationInverse1->trigger();
    EXPECT_FALSE(c->SliceLocationInverse1->isChecked());
    EXPECT_EQ(order(), (std::vector<int>{4, 3, 2, 1}));
    // Sorting by number must undo the inverse order, and the grid must return to the index of the
    // data set it has shown all along.
    c->ImageNumber1->trigger();
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(table.GetItem(Grid().GetCurrentImage()), shown);
}

// Oracle: the stack-order oracle (pydicom's data sets sorted by Python's stable sort on
// the orders' tuple keys), each order chosen from the menu.
TEST_F(MainCommandsTest, EachStackOrderSortsAsTheOracle) {
    test::TempFolder dir;
    // The script writes the test files into the folder and prints the expected sequences, so the
    // files and the answers come from one run.
    const auto oracle = test::RunPython(test::SourcePath("tests/dataset/sort_order_oracle.py"), {dir.Path()}, " 2>&1");
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
    std::map<int, std::vector<std::string>> expected;
    std::istringstream lines(oracle.Output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, name;
        int order = 0;
        words >> kind >> order;
        // Lines of other kinds are skipped; the next test reads the "series" and "heads" lines of
        // the same output.
        if (kind != "order") continue;
        while (words >> name) expected[order].push_back(name);
    }
    ASSERT_EQ(expected.size(), 5u);
    std::vector<std::string> files;
    // The names have two digits, f00, f01 and so on up to f10 and beyond, so a leading zero is
    // needed only below 10.
    for (int i = 0; i < int(expected[0].size()); ++i) files.push_back(dir / ((i < 10 ? "f0" : "f") + std::to_string(i) + ".dcm"));
    OpenStudy({files});
    TDicomDatasets* table = Grid().DicomDatasets();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->ListCount(), int(files.size()));
    // the table holds them in reading order until a sort
    std::map<const TDicomDataset*, std::string> names;
    // Names are tied to the data set pointers before the first sort. A sort changes positions but
    // not the objects, so each one can still be named afterwards.
    for (int i = 0; i < table->ListCount(); ++i) names[table->ListItem(i)] = fs::path(files[size_t(i)]).filename().string();
    QAction* items[5] = {c->ImageNumber1, c->SliceLocation1, c->SliceLocationInverse1, c->AcquisitionTime1,
                         c->ImageTime1};
    // the sort tags: "Hora da aquisição" (3) sorts by content time, "Hora da imagem" (4)
    // by acquisition time
    for (int tag = 4; tag >= 0; --tag) {
        // The tags run from 4 down to 0, so each sort starts from what the previous one left and
        // not from the reading order. The result must match the oracle all the same.
        items[tag]->trigger();
        std::vector<std::string> got;
        for (int i = 0; i < table->ListCount(); ++i) got.push_back(names[table->ListItem(i)]);
        EXPECT_EQ(got, expected[tag]) << Text(items[tag]);
        EXPECT_TRUE(items[tag]->isChecked());
    }
}

// Oracle: the stack-order oracle's members of each series in each order (pydicom's data
// sets, three series numbered 1, two numbered 2, sorted by Python on the orders' tuple
// keys). Every series, chosen from the popup, stays whole: its head, Home and End, each
// step and "Localizar imagem..." n reach only its own images, in the order's sequence.
TEST_F(MainCommandsTest, EverySeriesStaysWholeInEveryStackOrder) {
    test::TempFolder dir;
    const auto oracle = test::RunPython(test::SourcePath("tests/dataset/sort_order_oracle.py"), {dir.Path()}, " 2>&1");
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
    // Maps an order to its series UIDs and each UID to its files in display order. Beside it,
    // headCount holds how many series the popup must offer in that order.
    std::map<int, std::map<std::string, std::vector<std::string>>> series;
    std::map<int, size_t> headCount;
    size_t fileCount = 0;
    std::istringstream lines(oracle.Output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, uid, name;
        int order = 0;
        words >> kind >> order;
        // A "series" line has one word more than the others, the UID between the order and the
        // names. It has to be read before the remaining words are taken as names.
        if (kind == "series") words >> uid;
        std::vector<std::string> names;
        while (words >> name) names.push_back(name);
        if (kind == "series") series[order][uid] = names;
        if (kind == "heads") headCount[order] = names.size();
        // The number of files is not fixed in the test; it comes from the length of the first
        // order's line.
        if (kind == "order" && order == 0) fileCount = names.size();
    }
    ASSERT_EQ(series.size(), 5u);
    std::vector<std::string> files;
    for (size_t i = 0; i < fileCount; ++i) files.push_back(dir / ((i < 10 ? "f0" : "f") + std::to_string(i) + ".dcm"));
    TClientViewerForm& window = OpenStudy({files});
    TDicomDatasets* table = Grid().DicomDatasets();
    ASSERT_NE(table, nullptr);
    std::map<const TDicomDataset*, std::string> names;
    for (int i = 0; i < table->ListCount(); ++i) names[table->ListItem(i)] = fs::path(files[size_t(i)]).filename().string();
    // Names the image by the data set behind the grid's current index, so the check works for any
    // order of the list.
    auto shown = [&] { return names[table->GetItem(Grid().GetCurrentImage())]; };
    auto key = [&](TKeyCode k) { Pane().KeyDown(k, 0); };
    // The script captures goTo by reference. It is registered once and enters whatever number the
    // loop has set just before it opens the dialog.
    int goTo = 0;
    ui.DialogScripts["TGotoImageForm"] = [&](TUiDialog& d) {
        dynamic_cast<TGotoImageForm&>(d).SpinEdit1->setValue(goTo);
        return int(mrOk);
    };
    QAction* items[5] = {c->ImageNumber1, c->SliceLocation1, c->SliceLocationInverse1, c->AcquisitionTime1,
                         c->ImageTime1};
    for (int tag = 0; tag <= 4; ++tag) {
        items[tag]->trigger();
        TUiMenu menu;
        window.DicomMultiViewer1CustomPopupMenuPopup(&menu);
        // One study table gives one top entry, and the series are the entries below it.
        ASSERT_EQ(menu.Items.size(), 1u);
        EXPECT_EQ(menu.Items[0]->Items.size(), headCount[tag]) << "order " << tag;
        for (const auto& [uid, members] : series[tag]) {
            SCOPED_TRACE("order " + std::to_string(tag) + ", series " + uid);
            // The entries are found by their hint, which holds the Series Instance UID. Several
            // series here share a number, so the number alone could not tell them apart.
            auto item = std::find_if(menu.Items[0]->Items.begin(), menu.Items[0]->Items.end(),
                                     [&](const auto& i) { return i->Hint == uid; });
            ASSERT_NE(item, menu.Items[0]->Items.end());
            Fire((*item)->OnClick, item->get());
            // Choosing a series must not exchange the list: the grid stays on the study's full
            // table and limits itself to the series within it.
            ASSERT_EQ(Grid().DicomDatasets(), table);
            EXPECT_EQ(shown(), members.front());
            key(VK_END);
            EXPECT_EQ(shown(), members.back());
            // At the last image of the series "next" has to stay where it is, although the table
            // may go on with another series. Further down the same is checked for "previous" at
            // the first image.
            c->NextImage1->trigger();
            EXPECT_EQ(shown(), members.back());
            key(VK_HOME);
            EXPECT_EQ(shown(), members.front());
            c->PreviousImage1->trigger();
            EXPECT_EQ(shown(), members.front());
            std::vector<std::string> stepped{shown()};
            // Makes one step more than the series needs, and only a change of image is noted. With
            // three members the third press must not move, or a fourth name would appear in the
            // list.
            for (size_t k = 0; k < members.size(); ++k) {
                key(VK_DOWN);
                if (shown() != stepped.back()) stepped.push_back(shown());
            }
            EXPECT_EQ(stepped, members);
            // Here n counts within the series, starting at 1, and not within the whole table, so
            // it stands for members[n - 1]. The loop ends at 1, which keeps the unsigned counter
            // from passing below zero.
            for (size_t n = members.size(); n >= 1; --n) {
                goTo = int(n);
                c->GotoImage1->trigger();
                EXPECT_EQ(shown(), members[n - 1]) << "image " << n;
            }
        }
    }
}

// Oracle: the pane's speed table; "Iniciar" and the "Cine" button toggle together.
TEST_F(MainCommandsTest, Cine) {
    OpenStudy({Phantom()});
    c->Start1->trigger();
    EXPECT_TRUE(Pane().IsCineRunning());
    EXPECT_TRUE(c->Start1->isChecked());
    EXPECT_TRUE(c->ToolButton(14)->isChecked());
    c->ToolButton(14)->trigger();
    EXPECT_FALSE(Pane().IsCineRunning());
    EXPECT_FALSE(c->Start1->isChecked());
    EXPECT_FALSE(c->ToolButton(14)->isChecked());
    const int intervals[8] = {33, 40, 44, 50, 66, 100, 200, 500};
    for (int i = 0; i < 8; ++i) {
        // The cine was stopped just before, so the chosen interval has to arrive at the pane's
        // timer even while nothing is playing.
        c->Speeds[size_t(i)]->trigger();
        EXPECT_EQ(Pane().CineTimer().Interval(), intervals[i]) << Text(c->Speeds[size_t(i)]);
        EXPECT_TRUE(c->Speeds[size_t(i)]->isChecked());
    }
    c->Direction1->trigger();
    EXPECT_TRUE(Pane().CineReverse());
    c->Direction1->trigger();
    EXPECT_FALSE(Pane().CineReverse());
}

// The cine item and button show the active pane's cine, however often another pane's
// cine ticks; "Iniciar" stops the cine of the active pane that runs it.
TEST_F(MainCommandsTest, TheCineStateIsTheActivePanes) {
    OpenStudy({Phantom()});
    // Two panes in one grid, so that one can play in the background while the other is active.
    Grid().SetGrid(1, 2);
    TCustomDicomImage& first = *Grid().GetView(0);
    TCustomDicomImage& second = *Grid().GetView(1);
    // A press and release in a pane makes it the active one, as a user's click would.
    auto click = [](TCustomDicomImage& pane) {
        pane.MouseDown(mbLeft, 0, 5, 5);
        pane.MouseUp(mbLeft, 0, 5, 5);
    };
    click(first);
    c->Start1->trigger();
    ASSERT_TRUE(first.IsCineRunning());
    click(second);
    // The ticks are called by hand, which needs no waiting. They come from the pane in the
    // background, and each is a chance for the item and the button to be marked wrongly.
    first.CineTimer().Tick();
    first.CineTimer().Tick();
    EXPECT_FALSE(c->Start1->isChecked());
    EXPECT_FALSE(c->ToolButton(14)->isChecked());
    click(first);
    EXPECT_TRUE(c->Start1->isChecked());
    first.CineTimer().Tick();
    EXPECT_TRUE(c->ToolButton(14)->isChecked());
    // The first pane is active again and playing, so the button has to stop that cine. The second
    // pane, which never played, must not start.
    c->ToolButton(14)->trigger();
    EXPECT_FALSE(first.IsCineRunning());
    EXPECT_FALSE(second.IsCineRunning());
    EXPECT_FALSE(c->Start1->isChecked());
    EXPECT_FALSE(c->ToolButton(14)->isChecked());
    // an item left checked by hand does not decide: the active pane's cine starts
    c->Start1->setChecked(true);
    // The click turns the mark off before the command runs. Going by the mark, the command would
    // take this as "stop"; it has to ask the pane, which stands still, and start it.
    c->Start1->trigger();
    EXPECT_TRUE(first.IsCineRunning());
    EXPECT_TRUE(c->Start1->isChecked());
    first.SetCineEnabled(false);
}

// Switching study windows shows the newly active window's cine, though no pane raised a change.
TEST_F(MainCommandsTest, TheCineStateFollowsTheActiveStudyWindow) {
    // The window is really shown in this test, because it depends on study windows being
    // activated.
    form->show();
    TClientViewerForm& still = OpenStudy({{Slice(1)}});
    TClientViewerForm& running = OpenStudy({Phantom()});
    // Lets Qt deliver the pending activation before the test asks which study window is active.
    QApplication::processEvents();
    ASSERT_NE(&running, &still);
    ASSERT_EQ(form->ActiveStudyWindow(), &running);
    c->Start1->trigger();
    // Keeps the pane of the first window by reference. Once the other window is active, Pane()
    // would return a different one.
    TCustomDicomImage& cine = Pane();
    ASSERT_TRUE(cine.IsCineRunning());
    form->ActivateStudyWindow(&still);
    ASSERT_EQ(form->ActiveStudyWindow(), &still);
    EXPECT_FALSE(Pane().IsCineRunning());
    EXPECT_FALSE(c->Start1->isChecked());
    EXPECT_FALSE(c->ToolButton(14)->isChecked());
    // "Iniciar" then starts this window's cine
    c->Start1->trigger();
    EXPECT_TRUE(Pane().IsCineRunning());
    EXPECT_TRUE(c->ToolButton(14)->isChecked());
    // Taken while the second window is still active, so that its cine can be stopped at the end.
    TCustomDicomImage& other = Pane();
    form->ActivateStudyWindow(&running);
    ASSERT_EQ(form->ActiveStudyWindow(), &running);
    // Compares with what the pane reports and not with a fixed value, so the check holds whether
    // or not the cine went on while its window was in the background.
    EXPECT_EQ(c->Start1->isChecked(), cine.IsCineRunning());
    EXPECT_EQ(c->ToolButton(14)->isChecked(), cine.IsCineRunning());
    cine.SetCineEnabled(false);
    other.SetCineEnabled(false);
}

// "Cascata" on maximised study windows: each is shown normal, at least half the area in
// both directions, stepped by a title bar from the one behind it; the last is active.
TEST_F(MainCommandsTest, CascadeKeepsUsableWindows) {
    form->show();
    for (int i = 0; i < 3; ++i) {
        // Refilled on each pass, so that every new window finds the same two answers whatever the
        // one before it used up.
        ui.MessageAnswers = {mrNo, mrNo};
        TClientViewerForm* window = form->GetStudyWindow();
        ASSERT_NE(window, nullptr);
        window->NewStudyTable()->AddFromFile(Slice(i + 1));
    }
    QMdiArea* area = form->MdiArea;
    ASSERT_NE(area, nullptr);
    // In this order the list runs from the rearmost window to the front one. It is taken before
    // the cascade, so the last entry is the window expected to stay active.
    const QList<QMdiSubWindow*> windows = area->subWindowList(QMdiArea::StackingOrder);
    ASSERT_GE(windows.size(), 3);
    // Starts from the hardest case: a maximised window ignores an ordinary change of position and
    // size, so the command has to restore it first.
    for (QMdiSubWindow* w : windows) w->showMaximized();
    QApplication::processEvents();
    c->Cascata1->trigger();
    QApplication::processEvents();
    const QSize room = area->viewport()->size();
    // A set keeps equal values once. It has as many entries as there are windows only if every
    // window has a left edge of its own.
    std::set<int> lefts;
    for (QMdiSubWindow* w : windows) {
        EXPECT_FALSE(w->isMaximized());
        EXPECT_GE(w->width(), room.width() / 2);
        EXPECT_GE(w->height(), room.height() / 2);
        EXPECT_LE(w->geometry().right(), room.width());
        EXPECT_LE(w->geometry().bottom(), room.height());
        lefts.insert(w->x());
    }
    EXPECT_EQ(lefts.size(), size_t(windows.size()));
    EXPECT_EQ(area->activeSubWindow(), windows.back());
}

// Key images on, then off, give each grid its list, current image and series back (the
// states are kept before the mode changes the lists).
TEST_F(MainCommandsTest, KeyImagesOnThenOffRestoresTheGrids) {
    TClientViewerForm& window = OpenStudy({Phantom(), {CtSmall}});
    c->AllStudies()[0]->ListItem(2)->Attributes->SetImageIsSelected1(true);
    struct State { TDicomDatasets* List; int Current; std::string Series; };
    // Records the list, the current index and the series of every grid in the layout, not just of
    // the active one. The lists are compared as pointers, so an equal copy would not pass.
    auto states = [&] {
        std::vector<State> s;
        for (int i = 0; i < Layout().GetViewerCount(); ++i) {
            TDicomMultiViewer* g = Layout().GetViewer(i);
            s.push_back({g->DicomDatasets(), g->GetCurrentImage(), g->SeriesUID()});
        }
        return s;
    };
    // An index other than 0 is needed here; a grid that merely went back to its first image would
    // otherwise look restored.
    Grid().SetCurrentImage(1);
    const std::vector<State> before = states();
    c->ToolButton(43)->trigger();
    EXPECT_TRUE(Layout().KeyImageMode());
    EXPECT_TRUE(c->ToolButton(43)->isChecked());
    // The busy state must be gone after the switch in each direction, or the window would be left
    // marked as busy.
    EXPECT_FALSE(window.Busy);
    c->ToolButton(43)->trigger();
    EXPECT_FALSE(Layout().KeyImageMode());
    EXPECT_FALSE(c->ToolButton(43)->isChecked());
    EXPECT_FALSE(window.Busy);
    const std::vector<State> after = states();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].List, before[i].List) << i;
        EXPECT_EQ(after[i].Current, before[i].Current) << i;
        EXPECT_EQ(after[i].Series, before[i].Series) << i;
    }
}

// Oracle: the export's naming; pixels as vistrel-render draws them; a second picture that
// cannot be written shows the error box and leaves no busy box.
TEST_F(MainCommandsTest, ExportThroughTheCommand) {
    OpenStudy({Phantom()});
    test::TempFolder out;
    std::string chosen = out / "scan.bmp";
    // The script reads the variable chosen at the moment the dialog opens. The second export can
    // therefore use another name without a new script.
    ui.DialogScripts["SaveDialog1"] = [&](TUiDialog& d) {
        auto& dialog = dynamic_cast<TSaveFileDialog&>(d);
        EXPECT_EQ(dialog.Title, "Exportar");
        EXPECT_EQ(dialog.Filter, "JPEG Imagens(*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp");
        dialog.FileName = chosen;
        dialog.FilterIndex = efBitmap;
        return int(mrOk);
    };
    c->itemExportar->trigger();
    EXPECT_TRUE(ui.ErrorMessages().empty());
    for (int i = 0; i < 4; ++i) {
        const std::string name = out / ("scan_000" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(fs::exists(name)) << name;
        const std::string render = out / "render.bmp";
        const auto r = test::RunRender(Slice(i + 1), 0, render);
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        // The files are compared byte for byte, header included, which is stricter than the pixel
        // comparison in the export's own tests.
        EXPECT_EQ(test::ReadFile(name), test::ReadFile(render)) << name;
    }
    EXPECT_FALSE(fs::exists(out / "scan_0004.bmp"));

    chosen = out / "fail.bmp";
    // A folder in the place of the second picture makes its write fail, while the first one is
    // already on disk and stays there.
    fs::create_directory(out / "fail_0001.bmp");
    c->itemExportar->trigger();
    EXPECT_EQ(ui.ErrorMessages().size(), 1u);
    EXPECT_TRUE(fs::exists(out / "fail_0000.bmp"));
    // A busy box left open would be a visible top-level window. Besides the main window and the
    // image list there must be none.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_TRUE(w->isHidden() || w == form.get() || w == list.get()) << w->metaObject()->className();
    // cancelled: nothing
    ui.DialogScripts.clear();
    c->itemExportar->trigger();
    // The count is still 1 from the failed export before, so the cancelled one has added no
    // message.
    EXPECT_EQ(ui.ErrorMessages().size(), 1u);
}

// The handlers bound to nothing, called with their dialogs answered. Oracles: dciodvfy
// and dcmdump +sd on the file set written; ImageMagick's identify on the pictures.
TEST_F(MainCommandsTest, DicomDirAndHtmlThroughTheirHandlers) {
    int asked = 0;
    test::TempFolder out;
    std::string chosen;
    // each dialog's title and offered file name, then the answer
    auto answer = [&](const std::string& title, const std::string& offered) {
        // The title and the offered name are copied, because they are parameters that end with the
        // outer call. The counter and the chosen name are taken by reference and keep changing
        // during the test.
        return [&, title, offered](TUiDialog& d) {
            auto& dialog = dynamic_cast<TSaveFileDialog&>(d);
            ++asked;
            EXPECT_EQ(dialog.Title, title);
            EXPECT_EQ(dialog.FileName, offered);
            dialog.FileName = chosen;
            // An empty name makes the same script cancel the dialog, so the cancelled and the
            // accepted rounds need only a different value in chosen.
            return chosen.empty() ? int(mrCancel) : int(mrOk);
        };
    };
    ui.DialogScripts["SaveDialog2"] = answer("Salvar DICOMDIR", "DICOMDIR");
    ui.DialogScripts["SaveDialog3"] = answer("", "Index.html");
    // no study window: no dialog
    c->SaveasDICOMDIR1Click();
    c->SaveasHTML1Click();
    EXPECT_EQ(asked, 0);

    OpenStudy({Phantom()});
    // cancelled: nothing written
    c->SaveasDICOMDIR1Click();
    c->SaveasHTML1Click();
    // The two dialogs were opened, and nothing may have been written before an answer was
    // accepted.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(fs::is_empty(out.Path()));

    const std::string disc = out / "disc";
    fs::create_directory(disc);
    chosen = disc + "/DICOMDIR";
    c->SaveasDICOMDIR1Click();
    EXPECT_TRUE(ui.ErrorMessages().empty());
    for (const char* name : {"DICOMDIR", "FILE0", "FILE1", "FILE2", "FILE3"}) EXPECT_TRUE(fs::exists(disc + "/" + name)) << name;
    std::vector<std::string> errors;
    // Only lines that begin with "Error" are collected, so warnings do not count. The whole list
    // is then compared, and a second error of any kind would fail the test.
    std::istringstream verdict(test::RunCommand("dciodvfy " + test::Quote(disc + "/DICOMDIR") + " 2>&1").Output);
    for (std::string line; std::getline(verdict, line);)
        if (line.rfind("Error", 0) == 0) errors.push_back(line);
    // the phantom has no Study ID
    EXPECT_EQ(errors, std::vector<std::string>{"Error - Empty attribute (no value) Type 1 Required Element=<StudyID> "
                                               "Module=<StudyDirectoryRecord>"});
    const test::CommandResult dump = test::RunCommand("dcmdump +sd " + test::Quote(disc) + " 2>&1");
    EXPECT_EQ(dump.ExitCode, 0) << dump.Output;
    auto count = [&](const std::string& what) {
        int n = 0;
        // The search goes on one character behind each hit, which counts every occurrence in the
        // dump.
        for (size_t at = dump.Output.find(what); at != std::string::npos; at = dump.Output.find(what, at + 1)) ++n;
        return n;
    };
    // Element (0004,1430) is the type of a directory record. Four images under a single patient
    // mean that the slices were grouped and not listed as four separate patients.
    EXPECT_EQ(count("(0004,1430) CS [IMAGE]"), 4) << dump.Output;
    EXPECT_EQ(count("(0004,1430) CS [PATIENT]"), 1) << dump.Output;
    // Each file name must appear once, as the reference in its own image record.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(count("[FILE" + std::to_string(i) + "]"), 1) << i;

    const std::string html = out / "html";
    fs::create_directory(html);
    chosen = html + "/Index.html";
    c->SaveasHTML1Click();
    EXPECT_TRUE(ui.ErrorMessages().empty());
    // The name chosen was "Index.html", but the page is expected as "index.htm" in the same
    // folder. The pictures beside it are numbered from 0.
    ASSERT_TRUE(fs::exists(html + "/index.htm"));
    const std::string page = test::ReadText(html + "/index.htm");
    for (int i = 0; i < 4; ++i) {
        const std::string picture = html + "/" + std::to_string(i) + ".bmp";
        // BMP3 is ImageMagick's name for the version 3 Windows bitmap, and 32 x 32 is the size of
        // the phantom's slices.
        EXPECT_EQ(test::RunCommand("identify -format '%m %w %h' " + test::Quote(picture) + " 2>&1").Output, "BMP3 32 32") << i;
        EXPECT_NE(page.find("<img src=\"" + std::to_string(i) + ".bmp\" width=\"32\" height=\"32\""), std::string::npos) << page;
    }
    // Two cancelled and two accepted dialogs; the first calls, without a study window, added none.
    EXPECT_EQ(asked, 4);
}

// Oracle: the bytes of our colour-table generator applied by hand to vistrel-render's
// grey picture of the slice. Sync off reaches the grid's list, sync on every study.
TEST_F(MainCommandsTest, ColourTableWithSyncOffAndOn) {
    test::TempFolder luts;
    const auto made = test::RunPython(test::SourcePath("tools/luts/make_luts.py"), {luts.Path()}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    ASSERT_EQ(form->LookuptableTable.LoadFolder(luts.Path()), 11);
    // The menu does not hold the tables before this call, so it comes after loading and before the
    // search for the entry by its caption.
    form->BuildLutMenu();
    OpenStudy({Phantom(), {CtSmall}});
    QAction* hot = nullptr;
    for (QAction* a : c->LutMenu()->actions())
        if (Text(a) == "HotIron") hot = a;
    ASSERT_NE(hot, nullptr);
    const std::vector<uint8_t> lut = test::ReadFile(luts / "hotiron.lut");
    // A table is three blocks of 256 bytes, red first, then green, then blue, and not 256 triples.
    ASSERT_EQ(lut.size(), 768u);
    const std::vector<TDicomImage*> images = AllImages();

    hot->trigger();
    // With sync off the first four images, the phantom's, get the palette and the CT at index 4
    // does not.
    for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i]->HasPalettes(), i < 4) << "sync off, image " << i;
    const std::string grey = luts / "grey.bmp";
    const auto r = test::RunRender(Slice(1), 0, grey);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    TBitmap expected, coloured;
    expected.LoadFromFile(grey);
    ASSERT_TRUE(DrawToBitmap(*images[0], coloured, false));
    ASSERT_EQ(coloured.Width(), expected.Width());
    ASSERT_EQ(coloured.Height(), expected.Height());
    int wrong = 0;
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x) {
            // In a grey picture the three colour bytes are equal, so the lowest one serves as the
            // index into the table.
            const int g = int(expected.GetPixel(x, y) & 0xFF);
            // A grey value of 10 takes its red from byte 10, its green from byte 266 and its blue
            // from byte 522, with the top byte set to FF.
            const TColor32 want = 0xFF000000u | (TColor32(lut[size_t(g)]) << 16) | (TColor32(lut[256 + size_t(g)]) << 8) |
                                  lut[512 + size_t(g)];
            // The top byte is forced to FF on this side too, so only the colours decide.
            // Differences are counted and checked once, instead of one message for every pixel.
            if ((coloured.GetPixel(x, y) | 0xFF000000u) != want) ++wrong;
        }
    EXPECT_EQ(wrong, 0);

    // Without this the four images coloured before would pass the next check whatever the command
    // did.
    for (TDicomImage* image : images) image->ClearPalettes();
    c->AutoSeriesSynchronization1->trigger();
    hot->trigger();
    for (size_t i = 0; i < images.size(); ++i) EXPECT_TRUE(images[i]->HasPalettes()) << "sync on, image " << i;
    // a name the store lacks does nothing
    c->AddLutItem("Missing");
    // The entry just added is the last one in the menu.
    c->LutMenu()->actions().back()->trigger();
    EXPECT_TRUE(ui.ErrorMessages().empty());
}

// "Calibrar medida" through its button: 2 cm over a 100-pixel ruler, for the whole study.
TEST_F(MainCommandsTest, CalibrationThroughTheButton) {
    OpenStudy({Phantom()});
    TDicomImage& image = *Pane().Image();
    // A spacing of 0 means that the image has no scale yet, so the value read at the end can come
    // only from the calibration.
    image.PixelSpacingX = image.PixelSpacingY = 0;
    TDicomDrawObject* ruler = image.DrawObjects->AddNew(dkRuler);
    // From (10, 20) to (70, 100) the ruler spans 60 and 80 pixels, which makes a length of exactly
    // 100. Two centimetres over it give 2 / 100 = 0.02 for each pixel.
    ruler->AddPoint(10, 20);
    ruler->AddPoint(70, 100);
    image.DrawObjects->SetSelected(ruler);
    ui.DialogScripts["TCalibrateForm"] = [](TUiDialog& d) {
        auto& form = static_cast<TCalibrateForm&>(d);
        form.RadioGroup1ItemIndex = 2;
        // Calls the form's own OK handler and returns the result it sets, so the form's
        // calculation runs as it would for a user.
        form.btnOkClick();
        return form.ModalResult;
    };
    // Set only now, because OpenStudy fills the same queue with other answers.
    ui.MessageAnswers = {mrYes};
    c->ToolButton(31)->trigger();
    for (TDicomImage* other : AllImages()) EXPECT_DOUBLE_EQ(other->PixelSpacingY, 0.02);
}

// Follows one session step by step: each check builds on the state the last click left, so the
// blocks cannot be reordered. First come the two synchronisation modes, then the labels in both of
// them, and last the four reference line buttons.
TEST_F(MainCommandsTest, SynchronisationLabelsAndReferenceLines) {
    OpenStudy({Phantom(), {CtSmall}});
    // the study window pushed the manual mode into the layout
    EXPECT_FALSE(Layout().UpdateAllImageProperty());
    c->AutoSeriesSynchronization1->trigger();
    EXPECT_TRUE(Layout().UpdateAllImageProperty());
    EXPECT_TRUE(c->ToolButton(34)->isChecked());
    EXPECT_FALSE(c->ToolButton(35)->isChecked());
    EXPECT_TRUE(c->AutoSeriesSync());
    c->ToolButton(35)->trigger();
    EXPECT_FALSE(Layout().UpdateAllImageProperty());
    EXPECT_TRUE(c->ManualSeriesSynchronization1->isChecked());
    // The layout is switched on without the commands knowing. ApplySeriesSyncMode must then bring
    // it back to what the menu has checked, which is manual.
    Layout().SetUpdateAllImageProperty(true);
    c->ApplySeriesSyncMode();
    EXPECT_FALSE(Layout().UpdateAllImageProperty());

    // labels: the grid alone while manual, the layout while automatic
    TDicomMultiViewer* other = Layout().GetViewer(1);
    ASSERT_NE(other, nullptr);
    // The second grid has to be a different one from the active grid, or the checks that it was
    // left alone would say nothing.
    ASSERT_NE(other, &Grid());
    c->ShowInformationLabels1->trigger();
    EXPECT_FALSE(Grid().DisplayLabel());
    EXPECT_TRUE(other->DisplayLabel());
    EXPECT_FALSE(c->ToolButton(51)->isChecked());
    c->ToolButton(51)->trigger();
    EXPECT_TRUE(Grid().DisplayLabel());
    EXPECT_TRUE(c->ShowInformationLabels1->isChecked());
    // From here on the mode is automatic, and the same command has to reach the layout with all
    // its grids and not the active grid alone.
    c->AutoSeriesSynchronization1->trigger();
    c->ShowInformationLabels1->trigger();
    EXPECT_FALSE(Layout().DisplayLabel());
    EXPECT_FALSE(other->DisplayLabel());

    struct Case { int Button; TReferenceLineMode Mode; };
    for (const Case k : {Case{32, rlmAll}, Case{33, rlmFirstAndLast}, Case{49, rlmCurrent}, Case{69, rlmHide}}) {
        c->ToolButton(k.Button)->trigger();
        EXPECT_EQ(c->ReferenceLineMode(), k.Mode) << k.Button;
        // These four are plain check buttons without a common group, so Qt does not clear the
        // others. The command has to do that itself and leave exactly one checked.
        for (int n : {32, 33, 49, 69}) EXPECT_EQ(c->ToolButton(n)->isChecked(), n == k.Button) << k.Button << " " << n;
    }
    EXPECT_TRUE(c->HideReferenceLine1->isChecked());
    // The last button pressed was the one that hides the lines, so the data sets of the grid must
    // not show them by themselves either.
    EXPECT_FALSE(Grid().DicomDatasets()->GetAutoShowReffrenceLine());
}

// Oracle: what each pane shows. A press follows the labels of the pane clicked last, and
// switching them on brings the rulers back, in both synchronisation modes.
TEST_F(MainCommandsTest, LabelsCommandFollowsTheClickedPane) {
    OpenStudy({Phantom(), {CtSmall}});
    TDicomMultiViewer* left = Layout().GetViewer(0);
    TDicomMultiViewer* right = Layout().GetViewer(1);
    ASSERT_TRUE(left && right && left->GetViewCount() > 0 && right->GetViewCount() > 0);
    // Sends the press through the grid's own handler, which is what makes that grid the active one
    // in the layout.
    auto click = [&](TDicomMultiViewer* grid) { grid->ViewMouseDown(grid->GetActiveView(), mbLeft, 0, 5, 5); };
    auto shows = [](TDicomMultiViewer* grid) {
        TCustomDicomImage& pane = grid->GetActiveView();
        // Labels and rulers have to be on together. A pane that got only its labels back counts as
        // not shown.
        return pane.DisplayLabel() && pane.DisplayRuler();
    };
    // The state runs on from step to step. After both panes are switched off, the click on the
    // left one changes nothing by itself and the press turns on the left pane alone. In automatic
    // mode the right pane was clicked and is off, so the press switches every grid on, although
    // the left one was on already.
    struct Step {
        const char* Name;
        std::function<void()> Act;
        bool Left, Right;
    } const steps[] = {
        {"left clicked", [&] { click(left); }, true, true},
        {"pressed: left off", [&] { c->ShowInformationLabels1->trigger(); }, false, true},
        {"right clicked", [&] { click(right); }, false, true},
        {"pressed: right off", [&] { c->ToolButton(51)->trigger(); }, false, false},
        {"left clicked", [&] { click(left); }, false, false},
        {"pressed: left on again", [&] { c->ShowInformationLabels1->trigger(); }, true, false},
        {"automatic, right clicked", [&] { c->AutoSeriesSynchronization1->trigger(); click(right); }, true, false},
        {"pressed: every grid on", [&] { c->ShowInformationLabels1->trigger(); }, true, true},
    };
    for (const Step& s : steps) {
        s.Act();
        EXPECT_EQ(shows(left), s.Left) << s.Name;
        EXPECT_EQ(shows(right), s.Right) << s.Name;
        // The item and the button must describe the active grid after every step, also after those
        // in which only a pane was clicked.
        TDicomMultiViewer* active = Layout().GetActiveViewer();
        EXPECT_EQ(c->ShowInformationLabels1->isChecked(), active->GetActiveView().DisplayLabel()) << s.Name;
        EXPECT_EQ(c->ToolButton(51)->isChecked(), c->ShowInformationLabels1->isChecked()) << s.Name;
    }
}

TEST_F(MainCommandsTest, DialogsAndWindows) {
    OpenStudy({Phantom()});
    // "Localizar imagem...": the range is the grid's list, image n of the series
    int maximum = -1;
    ui.DialogScripts["TGotoImageForm"] = [&](TUiDialog& d) {
        auto& dialog = dynamic_cast<TGotoImageForm&>(d);
        // The limit comes from the four slices in the list. Image 3 counted from 1 is index 2,
        // which the grid must show afterwards.
        maximum = dialog.SpinEdit1->maximum();
        dialog.SpinEdit1->setValue(3);
        return int(mrOk);
    };
    c->GotoImage1->trigger();
    EXPECT_EQ(maximum, 4);
    EXPECT_EQ(Grid().GetCurrentImage(), 2);
    c->PreviousImage1->trigger();
    EXPECT_EQ(Grid().GetCurrentImage(), 1);
    c->NextImage1->trigger();
    EXPECT_EQ(Grid().GetCurrentImage(), 2);

    // the image list follows "Lista de imagens" and its button, and they follow it: the
    // study's arrival showed it, checked, so the first click hides it
    EXPECT_FALSE(list->isHidden());
    EXPECT_TRUE(c->Imageliistform1->isChecked());
    EXPECT_TRUE(c->ToolButton(48)->isChecked());
    c->Imageliistform1->trigger();
    EXPECT_FALSE(c->Imageliistform1->isChecked());
    EXPECT_FALSE(c->ToolButton(48)->isChecked());
    EXPECT_TRUE(list->isHidden());
    c->ToolButton(48)->trigger();
    EXPECT_TRUE(c->Imageliistform1->isChecked());
    EXPECT_TRUE(c->ToolButton(48)->isChecked());
    EXPECT_FALSE(list->isHidden());
    // shown, it lies clear of the menu bar and the toolbar, in the main window's work area
    EXPECT_GE(list->frameGeometry().top(), form->MdiArea->mapToGlobal(QPoint(0, 0)).y());
    // Closing the list by its own window, without any command, has to clear the item and the
    // button as well.
    list->close();
    EXPECT_FALSE(c->Imageliistform1->isChecked());
    EXPECT_FALSE(c->ToolButton(48)->isChecked());

    // study information and the DICOM dump open modally
    c->ShowStudyInformation1->trigger();
    c->DICOMDump1->trigger();
    std::vector<std::string> names;
    for (const TUiCall& call : ui.CallsOf(TUiCallKind::ShowModal)) names.push_back(call.Text);
    // The first name comes from the "Localizar imagem..." step at the top of the test, since the
    // record of calls has not been cleared in between.
    EXPECT_EQ(names, (std::vector<std::string>{"TGotoImageForm", "TShowStudyInfoForm", "TDlgDicomDump"}));

    // "Layout de tela": the screen-layout window gets the grid's size and shows
    TScreenLayoutForm layout(*form);
    // The form gets a plain pointer to a local object. It is set back to null at the end of this
    // block, because the object is destroyed when the test returns while the form lives on until
    // TearDown.
    form->ScreenLayoutWindow = &layout;
    // Rows and columns differ on purpose, so that swapping the two fields would be noticed.
    Grid().SetGrid(2, 3);
    c->ScreenLayout1->trigger();
    EXPECT_EQ(layout.SpinEdit3->value(), 2);
    EXPECT_EQ(layout.SpinEdit4->value(), 3);
    EXPECT_FALSE(layout.isHidden());
    form->ScreenLayoutWindow = nullptr;

    // the status bar, the docks
    c->StatusBar1->trigger();
    EXPECT_TRUE(form->StatusBar2->isHidden());
    c->DefaultLeft1->trigger();
    EXPECT_EQ(form->toolBarArea(c->Toolbar()), Qt::LeftToolBarArea);
    c->DefaultBottom1->trigger();
    EXPECT_EQ(form->toolBarArea(c->Toolbar()), Qt::BottomToolBarArea);
    EXPECT_TRUE(c->DefaultBottom1->isChecked());
    EXPECT_FALSE(c->DefaultTop1->isChecked());
}

// Oracle: the toolbar takes shortcuts exactly with series in the window and more than
// one study window; "Cascata" and "Título" arrange the study windows.
TEST_F(MainCommandsTest, ToolbarShortcutsAndWindowArrangement) {
    EXPECT_FALSE(c->ToolbarProcessesShortcuts());
    // A window without any series does not count on its own. Once a second window with a series is
    // active, both conditions hold and the answer turns true.
    OpenStudy({});
    EXPECT_FALSE(c->ToolbarProcessesShortcuts());
    OpenStudy({Phantom()});
    EXPECT_TRUE(c->ToolbarProcessesShortcuts());
    ASSERT_EQ(form->MdiArea->subWindowList().size(), 2);
    // Starts over with a new main window, to get the one case still open: a series is there but
    // only a single study window, which must answer false.
    TearDown();
    SetUp();
    OpenStudy({Phantom()});
    EXPECT_FALSE(c->ToolbarProcessesShortcuts());

    OpenStudy({Phantom()});
    form->resize(800, 600);
    form->show();
    // (the first show adds the window of the program's own folder)
    const auto windows = form->MdiArea->subWindowList();
    ASSERT_GE(windows.size(), 2);
    c->tulo1->trigger();
    for (qsizetype i = 1; i < windows.size(); ++i)
        EXPECT_FALSE(windows[0]->geometry().intersects(windows[i]->geometry())) << i;
    c->Cascata1->trigger();
    for (qsizetype i = 1; i < windows.size(); ++i) {
        // Neighbours in a cascade overlap but never share their top left corner, whereas tiled
        // windows must not overlap at all.
        EXPECT_TRUE(windows[i - 1]->geometry().intersects(windows[i]->geometry())) << i;
        EXPECT_NE(windows[i - 1]->geometry().topLeft(), windows[i]->geometry().topLeft()) << i;
    }
}

// Opens both links with a service that succeeds and expects no message. It then makes the service
// fail to see the error text, and finally opens the "Sobre..." window. The counts add up over the
// whole test, because nothing clears the record in between.
TEST_F(MainCommandsTest, HelpLinksAndAbout) {
    c->itemQuelby->trigger();
    c->itemCorvatek->trigger();
    const auto urls = ui.CallsOf(TUiCallKind::OpenUrl);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].Text, AccreditationWebAddress);
    EXPECT_EQ(urls[1].Text, MakerWebAddress);
    EXPECT_EQ(ui.Count(TUiCallKind::MessageBox), 0);
    // From here on the service reports every address as not opened, and that result alone brings
    // up the message box.
    ui.OpenUrlResult = false;
    c->itemCorvatek->trigger();
    const auto boxes = ui.CallsOf(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Endereço URL não encontrado.");
    c->Sobre1->trigger();
    const auto modal = ui.CallsOf(TUiCallKind::ShowModal);
    ASSERT_EQ(modal.size(), 1u);
}

// Both calls raise an error instead of returning nothing, so code that uses them needs a guard in
// front. The two texts differ in the final full stop, and each is checked exactly.
TEST_F(MainCommandsTest, TheSharedTermsRaiseWithoutAWindow) {
    EXPECT_EQ(test::ErrorOf([&] { c->ActiveLayoutViewer(); }), "Nenhuma imagem aberta.");
    EXPECT_EQ(test::ErrorOf([&] { c->ActiveViewer(); }), "Nenhuma imagem aberta");
}

// Oracle: the guards (G1 a window; G2 and series in it; G3 and the pane's cine stopped)
// seen through the marks their commands set: a failed guard leaves every mark as it was.
TEST_F(MainCommandsTest, GuardsByWindowSeriesAndCine) {
    // The guards build on one another: the second includes the first, the third includes both. A
    // data set without an image passes all three, since it counts as a series and no cine is
    // running.
    struct Situation { const char* What; bool G1, G2, G3; };
    const Situation situations[] = {
        {"no window", false, false, false},
        {"an empty window", true, false, false},
        {"a data set without image", true, true, true},
        {"during cine", true, true, false},
    };
    enum TGuard { g1, g2, g3 };
    // Item is a function and not a pointer, because every round builds a new main window and a
    // pointer stored in this table would lead to an object already destroyed. Toggles tells the
    // items that flip on each click from those that end up checked however often they are clicked.
    struct Command { const char* What; TGuard Guard; std::function<QAction*()> Item; bool Toggles; };
    const Command commands[] = {
        {"Virar Horizontal", g1, [&] { return c->FlipHorizontal1; }, true},
        {"Virar Vertical (button)", g1, [&] { return c->ToolButton(37); }, true},
        {"Inverter", g1, [&] { return c->Invert1; }, true},
        {"Direção", g1, [&] { return c->Direction1; }, true},
        {"Número da imagem", g1, [&] { return c->ImageNumber1; }, true},
        {"Mouse Wheel - Zoom", g1, [&] { return c->MouseWheelZoom1; }, false},
        {"15fps", g1, [&] { return c->Speeds[3]; }, false},
        {"Sincronização automatica das séries", g1, [&] { return c->AutoSeriesSynchronization1; }, false},
        {"Exibir todas as linhas de referência (button)", g1, [&] { return c->ToolButton(32); }, false},
        {"Iniciar", g2, [&] { return c->Start1; }, true},
        {"Exibir rótulos", g2, [&] { return c->ShowInformationLabels1; }, true},
        {"Lista de imagens", g2, [&] { return c->Imageliistform1; }, true},
        {"Sincronização automatica das séries (button)", g2, [&] { return c->ToolButton(34); }, false},
        {"Zoom", g3, [&] { return c->Zoom1; }, false},
        {"Lupa (button)", g3, [&] { return c->ToolButton(8); }, false},
        {"Linha", g3, [&] { return c->Ruler1; }, false},
        {"Ângulo (button)", g3, [&] { return c->ToolButton(29); }, false},
    };
    for (const Situation& s : situations) {
        for (const Command& k : commands) {
            // Each of the 68 combinations, 4 situations with 17 commands, gets a main window of
            // its own, so that no mark is left over from the command before.
            TearDown();
            SetUp();
            if (std::string(s.What) == "an empty window") OpenStudy({});
            if (std::string(s.What) == "a data set without image") OpenStudy({{NoImage}});
            if (std::string(s.What) == "during cine") {
                OpenStudy({Phantom()});
                Pane().SetCineEnabled(true);
                ASSERT_TRUE(Pane().IsCineRunning());
            }
            const bool pass = k.Guard == g1 ? s.G1 : k.Guard == g2 ? s.G2 : s.G3;
            QAction* item = k.Item();
            // Read only after the situation is set up, because opening a study can change marks by
            // itself, as it does with "Lista de imagens".
            const bool before = item->isChecked();
            item->trigger();
            // A refused command must leave the mark as it was. For "Número da imagem", which
            // starts checked, a click that passes gives unchecked, since it toggles; "Zoom" always
            // ends checked when it passes.
            bool expected = pass ? (k.Toggles ? !before : true) : before;
            // "Iniciar" shows the cine the pane really runs afterwards
            if (pass && item == c->Start1) expected = Grid().GetViewCount() > 0 && Pane().IsCineRunning();
            EXPECT_EQ(item->isChecked(), expected) << s.What << ": " << k.What;
            // A refusal has to be silent: an error box counts as a failure even when the marks are
            // right.
            for (const std::string& e : ui.ErrorMessages()) ADD_FAILURE() << s.What << ": " << k.What << ": " << e;
        }
    }
}

// Every command with no window, with an empty window, during cine and with a pane
// showing a data set without image: nothing, or a message, never a crash.
TEST_F(MainCommandsTest, EveryCommandOnBadInput) {
    auto clickAll = [&](const char* what) {
        // The list is complete before the first action is triggered, so commands that change the
        // menus on the way do not disturb the loop.
        for (QAction* a : AllActions()) {
            // Leaving the program and the ways to open files are skipped; all other menu entries
            // and buttons are triggered, hidden ones included.
            if (a == c->itemSair || a == c->itemAbrir || a == c->itemAbrirImagem || a == c->ToolButton(3)) continue;
            a->trigger();
        }
        // the unbound ones
        c->Copy1Click();
        c->Hisgram1Click();
        // Called twice in a row, so that the second call meets whatever the first one left behind.
        c->Hisgram1Click();
        c->itemFusaoClick();
        c->Select1Click();
        c->UnselectAll1Click();
        c->SelectAllAsKeyimage1Click();
        c->UnselectAllKeyImage1Click();
        c->ToolButton41Click();
        c->ToolButton44Click();
        c->ToolButton45Click();
        c->SelectROI1Click();
        c->ToolButton1Click();
        c->SaveasDICOMDIR1Click();
        c->SaveasHTML1Click();
        c->Timer1Timer();
        for (const std::string& e : ui.ErrorMessages()) ADD_FAILURE() << what << ": " << e;
        // Clears the record, so that the next situation reports only errors of its own.
        ui.Calls.clear();
    };
    clickAll("no window");
    // The windows of earlier rounds stay open, so every further round runs in a new active window
    // beside them, with the marks and tools the previous clicks left.
    OpenStudy({});
    clickAll("an empty window");
    OpenStudy({{NoImage}});
    clickAll("a data set without image");
    OpenStudy({Phantom()});
    // The commands include "Iniciar" and the "Cine" button, so the cine does not simply play
    // through: it is stopped and started while the others are being triggered.
    Pane().SetCineEnabled(true);
    clickAll("during cine");
}

} // namespace
} // namespace vistrel
