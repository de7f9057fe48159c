// The fusion window on the offscreen platform, over a fake main window whose active pane
// shows files that pydicom wrote (fusion_oracle.py).
#include <gtest/gtest.h>

#include <memory>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "app/Merge.h"
#include "app/core/MergeCopy.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/qt/QtText.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/app/DialogsTestSupport.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

std::string Utf8(const QString& s) { return QStringToUtf8(s); }

// The main window as the fusion window sees it: one active pane over one study table.
class TFakeMainWindow : public TAppServices {
public:
    TPlmDMTable Table;
    TDicomView Pane;
    bool HasPane = true;

    TFakeMainWindow() { Pane.SetBounds(0, 0, 200, 200); }
    void UncheckImageList() override {}
    int StudyWindowCount() override { return 0; }
    TStudyWindowServices* StudyWindow(int) override { return nullptr; }
    void RefreshSeriesSync() override {}
    void FreeStudyTable(TDicomDatasets&) override {}
    TCustomDicomImage* ActivePane() override { return HasPane ? &Pane : nullptr; }

    // The pane shows the file, alone in the table.
    void Show(const std::string& file) {
        Pane.SetDicomDatasets(nullptr);
        Table.Clear();
        ASSERT_NE(Table.AddFromFile(file), nullptr) << file;
        Pane.SetDicomDatasets(&Table);
        Pane.SetDatasetIndex(0);
    }
    void ShowDataset(std::unique_ptr<TDicomDataset> dataset) {
        Pane.SetDicomDatasets(nullptr);
        Table.Clear();
        Table.Add(std::move(dataset));
        Pane.SetDicomDatasets(&Table);
        Pane.SetDatasetIndex(0);
    }
};

std::vector<uint32_t> Pixels(const TPlmBitmap32& bitmap) {
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.GetPixel(x, y));
    return out;
}

// The grey levels of an opaque grey bitmap, row by row; a pixel of another colour shows
// as 0x100 + its blue.
std::vector<int> Greys(const TPlmBitmap32& bitmap) {
    std::vector<int> out;
    for (uint32_t p : Pixels(bitmap)) {
        const int b = int(p & 0xFF);
        out.push_back(p == (0xFF000000u | uint32_t(b) * 0x010101u) ? b : 0x100 + b);
    }
    return out;
}

// The plain render of a file, as a pane shows it.
std::vector<uint32_t> RenderOf(const std::string& file) {
    TPlmDMTable table;
    EXPECT_NE(table.AddFromFile(file), nullptr) << file;
    TDicomView view;
    view.SetBounds(0, 0, 200, 200);
    view.SetDicomDatasets(&table);
    view.SetDatasetIndex(0);
    return Pixels(view.Bitmap());
}

class MergeForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<test::TempFolder>();
        const auto r = test::RunPython(test::SourcePath("tests/app/dialogs2/fusion_oracle.py"),
                                       {folder_->Path(), "1", "30", "50", "100"}, "");
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
    }
    static void TearDownTestSuite() { folder_.reset(); }
    static std::string File(const std::string& name) { return (*folder_) / name; }
    static std::vector<int> ExpectedGreys(int percent) {
        const std::vector<uint8_t> bytes = test::ReadFile(File("blend_" + std::to_string(percent) + ".grey"));
        return {bytes.begin(), bytes.end()};
    }

    TViewerSettings settings;
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    TFakeMainWindow main;
    TMergeForm form{main};

private:
    static inline std::unique_ptr<test::TempFolder> folder_;
};

TEST_F(MergeForm, WindowTextsAndControls) {
    EXPECT_EQ(Utf8(form.windowTitle()), "Fusão");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Utf8(form.btnOrigem->text()), "Imagem origem");
    EXPECT_EQ(Utf8(form.btnDestino->text()), "Imagem destino");
    EXPECT_EQ(Utf8(form.GroupBox1->title()), " Transparência ");
    EXPECT_EQ(Utf8(form.Label1->text()), " Ferramentas ");
    EXPECT_EQ(form.RzTrackBar->minimum(), 1);
    EXPECT_EQ(form.RzTrackBar->maximum(), 100);
    EXPECT_EQ(form.RzTrackBar->value(), 50);
    const std::pair<QToolButton*, const char*> tools[] = {
        {form.btnNenhuma, "Nenhuma"}, {form.btnLupa, "Lupa"}, {form.btnLinha, "Linha"}, {form.btnReset, "Reset"}};
    for (auto [button, hint] : tools) EXPECT_EQ(Utf8(button->toolTip()), hint);
    EXPECT_TRUE(form.btnLupa->isCheckable());
    EXPECT_FALSE(form.btnNenhuma->isCheckable());
    for (TDicomView* view : {&form.DicomView1, &form.DicomView2, &form.DicomView3}) {
        EXPECT_EQ(view->Color, clBlack32);
        EXPECT_EQ(view->ScaleMode(), smScale);
        EXPECT_EQ(view->MagnificationType(), mftCUBIC);
        EXPECT_TRUE(view->TabStop);
    }
    EXPECT_EQ(form.PlmDMTable1.Currentindex, 0);
    EXPECT_EQ(form.PlmDMTable1.FetchCount, -1);
    form.show();  // FormShow: the small views without labels
    EXPECT_FALSE(form.DicomView2.DisplayLabel());
    EXPECT_FALSE(form.DicomView3.DisplayLabel());
    EXPECT_TRUE(form.DicomView1.DisplayLabel());
}

// Oracle: pydicom's reading of the source; the copies are the window's own.
TEST_F(MergeForm, OriginCopiesTheActivePaneIntoTwoViews) {
    main.Show(File("source.dcm"));
    form.btnOrigemClick();
    ASSERT_EQ(form.PlmDMTable1.GetCount(), 1);
    ASSERT_EQ(form.PlmDMTable3.GetCount(), 1);
    EXPECT_EQ(form.PlmDMTable2.GetCount(), 0);
    EXPECT_EQ(form.DicomView1.DicomDatasets(), &form.PlmDMTable1);
    EXPECT_EQ(form.DicomView2.DicomDatasets(), &form.PlmDMTable3);
    EXPECT_EQ(form.DicomView1.DatasetIndex(), 0);
    EXPECT_EQ(form.DicomView2.DatasetIndex(), 0);
    EXPECT_NE(form.PlmDMTable1.GetItem(0), main.Table.GetItem(0));
    EXPECT_NE(form.PlmDMTable1.GetItem(0), form.PlmDMTable3.GetItem(0));
    ASSERT_NE(form.DicomView1.Image(), nullptr);
    EXPECT_DOUBLE_EQ(form.DicomView1.Image()->FontPercent, 1.5);
    EXPECT_EQ(form.DicomView1.Image()->FontBasis, 3);
    EXPECT_EQ(form.FSourceRows, 128);
    EXPECT_EQ(form.FSourceColumns, 128);
    EXPECT_FALSE(form.DicomView1.Image()->Blend);
    EXPECT_EQ(Pixels(form.DicomView1.Bitmap()), RenderOf(File("source.dcm")));
    EXPECT_TRUE(ui.Calls.empty());
}

// Oracle: blend_P.grey, numpy's float blend of both first frames through the window.
TEST_F(MergeForm, DestinationOfTheSameSizeBlendsAtTheTrackBarsPercent) {
    main.Show(File("source.dcm"));
    form.btnOrigemClick();
    main.Show(File("dest.dcm"));
    form.btnDestinoClick();
    EXPECT_TRUE(ui.Calls.empty());
    ASSERT_EQ(form.PlmDMTable2.GetCount(), 1);
    EXPECT_EQ(form.DicomView3.DicomDatasets(), &form.PlmDMTable2);
    TDicomImage* image = form.DicomView1.Image();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->Blend);
    EXPECT_EQ(image->BlendAttributes, form.DicomView3.GetAttributes());
    EXPECT_EQ(image->BlendPercent, 50);
    EXPECT_EQ(Greys(form.DicomView1.Bitmap()), ExpectedGreys(50));
    EXPECT_NE(Pixels(form.DicomView1.Bitmap()), RenderOf(File("source.dcm")));

    // track bar position -> blend percent (the bar holds 1..100)
    const int positions[] = {30, 1, 100, 50};
    for (int position : positions) {
        form.RzTrackBar->setValue(position);
        EXPECT_EQ(image->BlendPercent, position);
        EXPECT_EQ(Greys(form.DicomView1.Bitmap()), ExpectedGreys(position)) << position;
    }
    form.RzTrackBar->setValue(0);  // held to the range
    EXPECT_EQ(form.RzTrackBar->value(), 1);
    EXPECT_EQ(image->BlendPercent, 1);

    // a new origin ends the blend before its partner goes
    main.Show(File("source.dcm"));
    form.btnOrigemClick();
    ASSERT_NE(form.DicomView1.Image(), nullptr);
    EXPECT_FALSE(form.DicomView1.Image()->Blend);
    EXPECT_EQ(Pixels(form.DicomView1.Bitmap()), RenderOf(File("source.dcm")));
}

// Oracle: the documented text, written out byte for byte.
TEST_F(MergeForm, DestinationOfAnotherSizeShowsTheSizeTextAndKeepsTheView) {
    main.Show(File("source.dcm"));
    form.btnOrigemClick();
    main.Show(File("dest.dcm"));
    form.btnDestinoClick();
    const std::vector<uint32_t> before = Pixels(form.DicomView1.Bitmap());
    TDicomAttributes* partner = form.DicomView3.GetAttributes();

    main.Show(File("other_size.dcm"));
    form.btnDestinoClick();
    ASSERT_EQ(ui.Count(TUiCallKind::MessageBox), 1);
    const TUiCall box = ui.CallsOf(TUiCallKind::MessageBox)[0];
    EXPECT_EQ(box.Text,
              "Aten\xC3\xA7\xC3\xA3o !!! \r\rO tamanho da imagem destino (64 x 64) \xC3\xA9 diferente da imagem "
              "origem (128 x 128)\r\rPor favor, selecione uma imagem com o tamanho compat\xC3\xADvel.");
    EXPECT_EQ(box.Caption, "Informação !");
    EXPECT_EQ(box.Icon, mbiInformation);
    TDicomImage* image = form.DicomView1.Image();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->Blend);
    EXPECT_EQ(image->BlendAttributes, partner);
    EXPECT_EQ(form.DicomView3.GetAttributes(), partner);
    form.RzTrackBar->setValue(50);
    form.DicomView1.RefreshImage();
    EXPECT_EQ(Pixels(form.DicomView1.Bitmap()), before);
}

TEST_F(MergeForm, DestinationFirstAsksForTheOrigin) {
    main.Show(File("dest.dcm"));
    form.btnDestinoClick();
    ASSERT_EQ(ui.Count(TUiCallKind::MessageBox), 1);
    EXPECT_EQ(ui.CallsOf(TUiCallKind::MessageBox)[0].Text, "Por favor, selecione a imagem Origem primeiro.");
    EXPECT_EQ(ui.Count(TUiCallKind::Beep), 1);
    EXPECT_EQ(form.PlmDMTable2.GetCount(), 0);
}

// Nothing to copy: no pane, an empty list, a data set without pixel data.
TEST_F(MergeForm, OriginWithoutAnImage) {
    main.HasPane = false;
    form.btnOrigemClick();
    form.btnDestinoClick();
    EXPECT_EQ(form.PlmDMTable1.GetCount(), 0);
    main.HasPane = true;
    form.btnOrigemClick();  // the pane's list is empty
    EXPECT_EQ(form.PlmDMTable1.GetCount(), 0);
    EXPECT_TRUE(ui.Calls.empty());

    auto dataset = std::make_unique<TDicomDataset>();
    dataset->Attributes->SetString(0x0010, 0x0010, "Sem^Pixels");
    main.ShowDataset(std::move(dataset));
    form.btnOrigemClick();
    EXPECT_EQ(form.PlmDMTable1.GetCount(), 1);
    EXPECT_EQ(form.DicomView2.Image(), nullptr);
    EXPECT_EQ(form.FSourceRows, 0);
    main.Show(File("dest.dcm"));
    form.btnDestinoClick();
    ASSERT_EQ(ui.Count(TUiCallKind::MessageBox), 1);
    EXPECT_EQ(ui.CallsOf(TUiCallKind::MessageBox)[0].Text, "Por favor, selecione a imagem Origem primeiro.");
    form.RzTrackBar->setValue(20);
    form.btnResetClick();
}

// Oracle: the blend over MR_small as stored natively; its JPEG 2000 and RLE twins hold the
// same pixels, decoded by OpenJPEG and the RLE codec before the copy is written.
TEST_F(MergeForm, CompressedDestinationsBlendAsTheirNativeTwin) {
    const std::string data = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
    main.Show(File("mr_origin.dcm"));
    form.btnOrigemClick();
    main.Show(data + "MR_small.dcm");
    form.btnDestinoClick();
    ASSERT_NE(form.DicomView1.Image(), nullptr);
    ASSERT_TRUE(form.DicomView1.Image()->Blend);
    const std::vector<uint32_t> native = Pixels(form.DicomView1.Bitmap());
    EXPECT_NE(native, RenderOf(File("mr_origin.dcm")));
    for (const char* twin : {"MR_small_jp2klossless.dcm", "MR_small_RLE.dcm"}) {
        SCOPED_TRACE(twin);
        main.Show(data + twin);
        form.btnDestinoClick();
        EXPECT_TRUE(ui.Calls.empty());
        ASSERT_EQ(form.PlmDMTable2.GetCount(), 1);
        EXPECT_TRUE(form.DicomView1.Image()->Blend);
        EXPECT_EQ(Pixels(form.DicomView1.Bitmap()), native);
    }
}

// Bad input: colour over grey and grey over colour of one size. Only monochrome frames
// have blend renderers, so the large view keeps the origin's own picture at every percent;
// nothing raises, no message.
TEST_F(MergeForm, ColourAndGreyOfOneSizeKeepTheOriginsPicture) {
    const std::pair<const char*, const char*> cases[] = {{"colour.dcm", "dest.dcm"}, {"source.dcm", "colour.dcm"}};
    for (auto [origin, destination] : cases) {
        SCOPED_TRACE(std::string(origin) + " + " + destination);
        main.Show(File(origin));
        form.btnOrigemClick();
        main.Show(File(destination));
        form.btnDestinoClick();
        EXPECT_TRUE(ui.Calls.empty());
        ASSERT_NE(form.DicomView1.Image(), nullptr);
        EXPECT_EQ(form.DicomView3.DicomDatasets(), &form.PlmDMTable2);
        const std::vector<uint32_t> alone = RenderOf(File(origin));
        for (int percent : {50, 90, 1}) {
            form.RzTrackBar->setValue(percent);
            EXPECT_EQ(Pixels(form.DicomView1.Bitmap()), alone) << percent;
        }
        form.RzTrackBar->setValue(50);
    }
}

// The line of a dcmdump listing that begins with prefix; "" when none.
std::string DumpLine(const std::string& dump, const std::string& prefix) {
    const size_t at = dump.find("\n" + prefix);
    if (at == std::string::npos) return "";
    return dump.substr(at + 1, dump.find('\n', at + 1) - at - 1);
}

// Oracle: dcmdump's reading of the copy written to a file, and of the source file. The
// copy is made from the pane's data set after the pane has shown (decoded) it.
TEST_F(MergeForm, TheCopyIsAnImplicitLittleEndianDataSet) {
    main.Show(File("source.dcm"));
    ASSERT_NE(main.Pane.Image(), nullptr);
    const std::unique_ptr<TMemoryStream> copy = MergeCopyStream(*main.Table.GetItem(0));
    test::TempFolder folder;
    const std::string path = folder / "copy.dcm";
    copy->SaveToFile(path);
    const auto dump = test::RunCommand("dcmdump +L " + test::Quote(path) + " 2>&1");
    ASSERT_EQ(dump.ExitCode, 0) << dump.Output;
    const auto original = test::RunCommand("dcmdump +L " + test::Quote(File("source.dcm")) + " 2>&1");
    ASSERT_EQ(original.ExitCode, 0) << original.Output;
    // the Part 10 writer's form of 8193: the data set alone, no preamble and no meta group
    EXPECT_NE(dump.Output.find("# Dicom-Data-Set\n# Used TransferSyntax: Little Endian Implicit"),
              std::string::npos)
        << dump.Output;
    EXPECT_EQ(dump.Output.find("(0002,"), std::string::npos) << dump.Output;
    for (const char* tag : {"(0028,0010)", "(0028,0011)", "(0028,0100)", "(0028,0103)", "(0010,0010)"})
        EXPECT_EQ(DumpLine(dump.Output, tag), DumpLine(original.Output, tag)) << tag;
    // the stored pixels, not the decoded modality values
    const std::string pixels = DumpLine(original.Output, "(7fe0,0010) OW");
    ASSERT_FALSE(pixels.empty()) << original.Output;
    EXPECT_EQ(DumpLine(dump.Output, "(7fe0,0010) OW"), pixels);
}

TEST_F(MergeForm, ToolButtons) {
    main.Show(File("source.dcm"));
    form.btnOrigemClick();
    form.btnLupa->click();
    EXPECT_TRUE(form.btnLupa->isChecked());
    EXPECT_EQ(form.DicomView1.LeftMouseInteract(), miMagnifier);
    form.btnNenhuma->click();
    EXPECT_FALSE(form.btnLupa->isChecked());
    EXPECT_EQ(form.DicomView1.LeftMouseInteract(), miNone);

    form.btnLupa->click();
    form.btnLinha->click();
    EXPECT_FALSE(form.btnLupa->isChecked());
    TDicomImage* image = form.DicomView1.Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->DrawObjects->GetDrawKind(), dkRuler);

    // a finished line is labelled with its measure and the tools go back to none
    TDicomDrawObject line(image->DrawObjects.get(), image->CoordZoom.get());
    line.Kind = dkRuler;
    form.DicomView1.SetLeftMouseInteract(miZoom);
    form.DicomView1AfterNewDrawObject(&form.DicomView1, &line);
    EXPECT_EQ(line.Label, line.GetMeasureText());
    EXPECT_EQ(form.DicomView1.LeftMouseInteract(), miNone);
    EXPECT_EQ(image->DrawObjects->GetDrawKind(), dkNone);

    // Reset: zoom and turns of the image back, Lupa released
    SetZoom(*image, 2.0);
    SetRotation(*image, 1);
    form.btnLupa->click();
    form.btnReset->click();
    EXPECT_FALSE(form.btnLupa->isChecked());
    EXPECT_DOUBLE_EQ(image->Zoom, 1.0);
    EXPECT_EQ(image->Rotation, 0);
}

} // namespace
