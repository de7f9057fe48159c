// The image list window over study tables of pydicom's CT_small: its tabs and captions,
// the strip's mode, the standard size, closing, and clearing a study with a fake main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ImageList.h"
#include "dicom/client/ConnectionThreads.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/DCMMultiImage.h"
#include "dicom/view/qt/DCMMultiImageWidget.h"
#include "dicom/view/qt/QtText.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

// Read by the C++ code and by the Python oracle alike, so both sides of the caption test see the
// same file. The tests need pydicom installed at this path.
const char* const CtSmallFile = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";

// Each copy becomes a separate data set with the same identifiers, so two copies count as two
// images of one series.
std::unique_ptr<TPlmDMTable> CtSmallTable(int copies = 1) {
    auto table = std::make_unique<TPlmDMTable>();
    for (int i = 0; i < copies; ++i) table->AddFromFile(CtSmallFile);
    return table;
}

// What the main window and its study windows were asked, in order.
class TFakeServices : public TAppServices {
public:
    // Stands in for a study window. All windows write to the owner's one log, so a test can check
    // the order of calls across windows as well as within one.
    class TWindow : public TStudyWindowServices {
    public:
        TWindow(TFakeServices& owner, std::string name) : Owner(owner), Name(std::move(name)) {}
        // A study is known by its tab's address; the key is compared and not dereferenced.
        bool HasStudy(const TImageTab& tab) override { return Series.count(&tab) > 0; }
        // Erasing the entry lowers SeriesCount() for the calls that follow: a window with {a: 1,
        // b: 2} goes from 3 to 2 when a is deleted, one with {a: 1} goes to 0.
        void DeleteStudy(const TImageTab& tab) override {
            Owner.Log.push_back(Name + ".DeleteStudy");
            Series.erase(&tab);
        }
        void DistributeSeries() override { Owner.Log.push_back(Name + ".DistributeSeries"); }
        int SeriesCount() override {
            int n = 0;
            for (const auto& [tab, count] : Series) n += count;
            return n;
        }
        // Just logged: the window stays in Windows and is still offered by StudyWindow() at the
        // next clear, then with no studies left.
        void Close() override { Owner.Log.push_back(Name + ".Close"); }

        TFakeServices& Owner;
        std::string Name;
        std::map<const TImageTab*, int> Series;  // series shown of each study
    };

    void UncheckImageList() override { Log.push_back("UncheckImageList"); }
    int StudyWindowCount() override { return int(Windows.size()); }
    TStudyWindowServices* StudyWindow(int index) override {
        return index >= 0 && index < StudyWindowCount() ? Windows[size_t(index)].get() : nullptr;
    }
    void RefreshSeriesSync() override { Log.push_back("RefreshSeriesSync"); }
    // Finds the table by address and destroys it, which is when its observers hear of it. For a
    // table not held here the assertion returns from the function, so erase() is not reached with
    // end().
    void FreeStudyTable(TDicomDatasets& table) override {
        Log.push_back("FreeStudyTable");
        auto it = std::find_if(Tables.begin(), Tables.end(), [&](const auto& t) { return t.get() == &table; });
        ASSERT_NE(it, Tables.end());
        Tables.erase(it);
    }

    // The reference stays good when more windows are added: the vector moves its unique_ptrs, not
    // the windows.
    TWindow& AddWindow(const std::string& name) {
        Windows.push_back(std::make_unique<TWindow>(*this, name));
        return *Windows.back();
    }
    // Takes ownership; the returned pointer is good until FreeStudyTable() is called for it.
    TPlmDMTable* AddTable(std::unique_ptr<TPlmDMTable> table) {
        Tables.push_back(std::move(table));
        return Tables.back().get();
    }

    // Kept apart from Log, so tests can compare the whole of Log without the show and hide calls
    // in it.
    void SetImageListChecked(bool checked) override { Checks.push_back(checked); }
    // Reports false while a test has set no MainWindow rectangle, which stands for a list without
    // a main window.
    bool MainWindowAreas(TRect& window, TRect& work) override {
        window = MainWindow;
        work = WorkArea;
        return !MainWindow.IsEmpty();
    }

    std::vector<std::string> Log;
    std::vector<bool> Checks;
    TRect MainWindow, WorkArea;
    std::vector<std::unique_ptr<TWindow>> Windows;
    std::vector<std::unique_ptr<TPlmDMTable>> Tables;
};

// A pane or grid still showing a table.
class TWatcher : public TDicomDatasetsObserver {
public:
    void DatasetsDestroying(TDicomDatasets&) override { ++Destroying; }
    void DatasetsChanged(TDicomDatasets&) override {}
    int Destroying = 0;
};

class TResizeCounter : public QObject {
public:
    // Returning false lets the event go on to the form, so counting does not change how it
    // resizes.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) ++Count;
        return false;
    }
    int Count = 0;
};

TEST(ImageListFormTest, WindowAndPopup) {
    TFakeServices services;
    TImageListForm form(services);
    EXPECT_EQ(QStringToUtf8(form.windowTitle()), "Lista de imagens");
    EXPECT_EQ(form.width(), 573);
    EXPECT_EQ(form.height(), 155);
    // above its owner only: a stay-on-top list would cover the program's dialogs
    EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt's window types share bits (Tool contains those of Dialog and Popup), so the masked type
    // is compared as a whole instead of testing one flag.
    EXPECT_EQ((form.windowFlags() & Qt::WindowType_Mask), Qt::Tool);
    const QList<QAction*> items = form.PopupMenu1->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(QStringToUtf8(items[0]->text()), "Exibir por série");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(QStringToUtf8(items[2]->text()), "Tamanho padrão");
    EXPECT_EQ(form.TabCount(), 0);
}

// Oracle: pydicom's Study Date (shown in the default short date format m/d/yyyy), Patient ID,
// Modality and Patient's Name of CT_small.
TEST(ImageListFormTest, AddStudyMakesOneActiveTabPerLoad) {
    test::TTempDir dir;
    const std::string out = dir.File("caption.txt");
    // Python builds the caption independently of the code under test. int() drops leading zeros,
    // so 20040119 gives 1/19/2004, and sys.stdout.write adds no newline, so the file's text can be
    // compared as it is.
    ASSERT_EQ(test::Run(test::Python() + " -c \"import pydicom,sys; d=pydicom.dcmread('" + CtSmallFile +
                        "'); t=d.StudyDate; sys.stdout.write('%d/%d/%s %s %s:%s' % (int(t[4:6]), int(t[6:8]), "
                        "t[0:4], d.PatientID, d.Modality, d.PatientName))\" > " + out),
              0);
    const std::string expected = test::ReadText(out);
    ASSERT_FALSE(expected.empty());

    TFakeServices services;
    TImageListForm form(services);
    TPlmDMTable empty;
    // A table without data sets and a null table are both refused: no tab is made and the page
    // count stays 0.
    EXPECT_EQ(form.AddStudy(&empty), nullptr);
    EXPECT_EQ(form.AddStudy(nullptr), nullptr);
    EXPECT_EQ(form.PageControl1->count(), 0);

    // Declared after the form, so both tables are destroyed before it, while its tabs still show
    // them.
    auto first = CtSmallTable();
    auto second = CtSmallTable();
    TImageTab* a = form.AddStudy(first.get());
    TImageTab* b = form.AddStudy(second.get());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(form.TabCount(), 2);
    EXPECT_EQ(form.Tab(0), a);
    EXPECT_EQ(form.PageControl1->count(), 2);
    // The study added last becomes the active page.
    EXPECT_EQ(form.PageControl1->currentIndex(), 1);
    EXPECT_EQ(form.PageControl1->widget(1), b->Sheet);
    EXPECT_EQ(QStringToFileText(form.PageControl1->tabText(0)), expected);
    // Two loads of the same study are not merged: each table has its own tab, with an equal
    // caption.
    EXPECT_EQ(QStringToFileText(form.PageControl1->tabText(1)), expected);
    const TDCMMultiImage& strip = b->Strip();
    EXPECT_EQ(strip.DicomDatasets(), second.get());
    EXPECT_EQ(strip.ViewGridMode(), vgmSeriesGrid);
    EXPECT_TRUE(strip.DragEnabled);
    EXPECT_TRUE(strip.ShowSeriesDescription);
    EXPECT_EQ(strip.Color, clBlack32);
    EXPECT_EQ(b->Thumbnails->parentWidget(), b->Sheet);
}

// Table: the first data set's four attributes -> the tab caption as Qt gets it ('&' doubled).
TEST(ImageListFormTest, TabCaptionsAreFileTexts) {
    struct TCase {
        const char* Name;     // Patient's Name; nullptr: all four attributes removed
        const char* Caption;  // tab text
    };
    // A tab widget reads a single '&' as a shortcut mark, so the text needs two to show one. With
    // all four attributes gone just the separators remain: two spaces and the colon.
    const TCase cases[] = {
        {"Smith&Jones", "1/19/2004 1CT1 CT:Smith&&Jones"},
        {"&A", "1/19/2004 1CT1 CT:&&A"},
        {nullptr, "  :"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Caption);
        TFakeServices services;
        TImageListForm form(services);
        auto table = CtSmallTable();
        TDicomAttributes& a = *table->GetItem(0)->Attributes;
        if (c.Name) {
            a.SetString(0x0010, 0x0010, c.Name);
        } else {
            // The first pair sets the element type to a pair of ints, hence the casts. In order:
            // Study Date, Patient ID, Modality, Patient's Name.
            for (auto [g, e] : {std::pair{0x0008, 0x0020}, {0x0010, 0x0020}, {0x0008, 0x0060}, {0x0010, 0x0010}})
                a.Delete(uint16_t(g), uint16_t(e));
        }
        ASSERT_NE(form.AddStudy(table.get()), nullptr);
        EXPECT_EQ(QStringToFileText(form.PageControl1->tabText(0)), c.Caption);
    }
}

TEST(ImageListFormTest, SeriesModeFollowsTheActiveStrip) {
    TFakeServices services;
    TImageListForm form(services);
    auto table = CtSmallTable(2);
    TImageTab* tab = form.AddStudy(table.get());
    ASSERT_NE(tab, nullptr);
    TDCMMultiImage& strip = tab->Strip();
    ASSERT_EQ(strip.GetItemCount(), 1);  // both copies are one series

    // Each click flips the mode of the active strip and the menu's check together. The standard
    // grid has one item per image (2 here), the series grid one per series (1).
    form.SeriesList1Click();
    EXPECT_FALSE(form.SeriesList1->isChecked());
    EXPECT_EQ(strip.ViewGridMode(), vgmStandardGrid);
    EXPECT_EQ(strip.GetItemCount(), 2);
    form.SeriesList1Click();
    EXPECT_TRUE(form.SeriesList1->isChecked());
    EXPECT_EQ(strip.ViewGridMode(), vgmSeriesGrid);
    EXPECT_EQ(strip.DicomDatasets(), table.get());
    EXPECT_EQ(strip.GetItemCount(), 1);

    // The strip's mode is changed without the menu, so the check is out of date until
    // PopupMenu1Popup() reads the mode back from the strip.
    strip.SetViewGridMode(vgmStandardGrid);
    form.PopupMenu1Popup();
    EXPECT_FALSE(form.SeriesList1->isChecked());
    strip.SetViewGridMode(vgmSeriesGrid);
    form.PopupMenu1Popup();
    EXPECT_TRUE(form.SeriesList1->isChecked());
    form.RefreshTabs();
    EXPECT_EQ(strip.GetItemCount(), 1);
}

TEST(ImageListFormTest, StandardSizeRestoresOnlyAChangedSize) {
    TFakeServices services;
    TImageListForm form(services);
    form.show();
    form.resize(640, 300);
    // Lets the events of the first show and resize go by before the counter is installed;
    // otherwise they would be counted below.
    QApplication::processEvents();
    TResizeCounter counter;
    form.installEventFilter(&counter);
    form.itemPadraoClick();
    QApplication::processEvents();
    EXPECT_EQ(form.width(), 573);
    EXPECT_EQ(form.height(), 155);
    // One event for both dimensions: width and height are set in a single resize.
    EXPECT_EQ(counter.Count, 1);
    form.itemPadraoClick();
    QApplication::processEvents();
    // The form is already 573 by 155, so the second click causes no resize event and the count
    // stays at 1.
    EXPECT_EQ(counter.Count, 1);
}

TEST(ImageListFormTest, ClosingUnchecksTheMainWindowsCommand) {
    TFakeServices services;
    TImageListForm form(services);
    form.show();
    form.close();
    // The whole log is compared, so a second call or any other request would fail the test.
    EXPECT_EQ(services.Log, std::vector<std::string>{"UncheckImageList"});
}

// Oracle: the placement rule (ImageListPlacementTest) and the main window's check, by hand:
// every show opens clear of the menu bar and toolbars unless the list already lies in the
// work area, and the check follows each show and hide.
TEST(ImageListFormTest, EachShowOpensClearOfTheToolbarsAndTheCheckFollows) {
    TFakeServices services;
    services.MainWindow = {0, 0, 1000, 800};
    services.WorkArea = {0, 120, 1000, 760};
    TImageListForm form(services);
    form.move(0, 0);
    form.show();
    // At (0, 0) the list would lie above the work area, which begins at 120. It is put against the
    // right edge instead: a frame 573 wide opens at x = 1000 - 573 = 427, y = 120.
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(1000 - form.frameGeometry().width(), 120));
    EXPECT_EQ(services.Checks, std::vector<bool>{true});
    form.hide();
    EXPECT_EQ(services.Checks, (std::vector<bool>{true, false}));
    // moved over the toolbar while hidden: the next show puts it back
    form.move(50, 10);
    form.show();
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(1000 - form.frameGeometry().width(), 120));
    // where the user put it inside the work area it stays, shown again
    form.move(40, 300);
    form.hide();
    // At (40, 300) a list of 573 by 155 reaches to 613 and 455, inside the work area, so this show
    // leaves it there.
    form.show();
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(40, 300));
    form.close();
    // Three shows, each followed by a hide; closing counts as the last hide. Log holds one entry
    // because hide() alone does not ask for the command to be unchecked.
    EXPECT_EQ(services.Checks, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(services.Log, std::vector<std::string>{"UncheckImageList"});
    // without a main window it opens where it is
    TFakeServices alone;
    TImageListForm other(alone);
    other.move(0, 0);
    other.show();
    EXPECT_EQ(other.frameGeometry().topLeft(), QPoint(0, 0));
    // The check follows the show even when there are no areas to place the list by.
    EXPECT_EQ(alone.Checks, std::vector<bool>{true});
}

TEST(ImageListFormTest, ClearTellsTheWindowsAndFreesTheTable) {
    TFakeServices services;
    TImageListForm form(services);
    TPlmDMTable* first = services.AddTable(CtSmallTable());
    TPlmDMTable* second = services.AddTable(CtSmallTable());
    TImageTab* a = form.AddStudy(first);
    TImageTab* b = form.AddStudy(second);
    ASSERT_TRUE(a && b);
    TWatcher pane;
    // The pane is never removed as an observer: the first clear destroys the table while the pane
    // is still alive.
    first->AddObserver(pane);
    auto& w1 = services.AddWindow("w1");  // only the first study: closes
    w1.Series[a] = 1;
    auto& w2 = services.AddWindow("w2");  // both: stays
    w2.Series[a] = 1;
    w2.Series[b] = 2;
    auto& w3 = services.AddWindow("w3");  // the second only: untouched
    w3.Series[b] = 1;
    form.show();

    // AddStudy left the second tab active, and Clear1Click works on the active one.
    form.PageControl1->setCurrentIndex(0);
    form.Clear1Click();
    EXPECT_EQ(pane.Destroying, 1);
    ASSERT_EQ(form.TabCount(), 1);
    EXPECT_EQ(form.Tab(0), b);
    EXPECT_EQ(form.PageControl1->count(), 1);
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(services.Tables.size(), 1u);
    EXPECT_EQ(services.Tables[0].get(), second);
    // The table is freed before any window is told. Each window that has the study then drops it
    // and lays out its series again, and closes if none are left: w1 goes from 1 to 0 and closes,
    // w2 from 3 to 2 and stays. The series sync is refreshed once, at the end.
    EXPECT_EQ(services.Log, (std::vector<std::string>{"FreeStudyTable", "w1.DeleteStudy", "w1.DistributeSeries",
                                                      "w1.Close", "w2.DeleteStudy", "w2.DistributeSeries",
                                                      "RefreshSeriesSync"}));

    services.Log.clear();
    form.Clear1Click();
    EXPECT_EQ(form.TabCount(), 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(services.Tables.empty());
    // Now w2 goes from 2 to 0 and w3 from 1 to 0, so both close. The fake still lists w1, but it
    // has no study, so it is passed over. With no tab left the list hides itself.
    EXPECT_EQ(services.Log, (std::vector<std::string>{"FreeStudyTable", "w2.DeleteStudy", "w2.DistributeSeries",
                                                      "w2.Close", "w3.DeleteStudy", "w3.DistributeSeries",
                                                      "w3.Close", "RefreshSeriesSync"}));

    services.Log.clear();
    form.Clear1Click();  // no page: nothing
    EXPECT_TRUE(services.Log.empty());
}

// A loader still filling the cleared study's table stops: nothing reaches the freed table.
TEST(ImageListFormTest, ClearStopsTheLoaderOfTheTable) {
    using namespace std::chrono_literals;
    test::TTempDir dir;
    for (int i = 0; i < 3; ++i)
        std::filesystem::copy_file(CtSmallFile, dir.File(std::to_string(i) + ".dcm"));
    TFakeServices services;
    TImageListForm form(services);
    TPlmDMTable* table = services.AddTable(CtSmallTable());
    ASSERT_NE(form.AddStudy(table), nullptr);
    TPlainMainLoop loop;
    TConnectionThreads threads;
    // The collection owns the loader; the raw pointer is borrowed. The loop is declared before the
    // collection and so outlives it, since the loader hands its data sets over through that loop.
    TPlmDicomConnectionThread* loader = threads.Adopt(std::make_unique<TPlmDicomConnectionThread>(false, &loop));
    int handed = 0;
    loader->SetTargetDatasets(table);
    // Adds to whatever table the loader was given, so a call after the clear would write to a
    // freed table. The counter shows whether any call got through.
    loader->OnDataset = [&handed](TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
        ++handed;
        static_cast<TPlmDicomConnectionThread*>(sender)->GetTargetDatasets()->Add(std::move(dataset));
    };
    loader->StartScanFolder(dir.File(""));
    // The loader waits in its first hand-over.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Nobody runs the loop here, so the first hand-over stays queued and the loader cannot get
    // past it. The deadline keeps a loader that never posts from hanging the test.
    while (loop.PendingCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(loop.PendingCount(), 0);
    form.Clear1Click();
    EXPECT_TRUE(services.Tables.empty());
    // The loop has to run now so that whatever the loader still needs from this thread can be
    // served while it ends.
    ASSERT_TRUE(loop.RunUntil([&] { return loader->Finished(); }, 20s));
    loop.ProcessMessages();
    // ProcessMessages() has just run anything left in the queue, so 0 means the hand-over that was
    // waiting at the clear was dropped, not merely late.
    EXPECT_EQ(handed, 0);
    threads.Shutdown();
}

} // namespace
} // namespace vistrel
