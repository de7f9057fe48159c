// The go-to-image, custom-zoom and study-information windows on the offscreen platform:
// their texts, controls and results, typed input through QTest.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "app/CustomZoom.h"
#include "app/FloatSpinEdit.h"
#include "app/GotoImage.h"
#include "app/StudyInfoView.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/view/qt/QtText.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/Exceptions.h"
#include "tests/app/DialogsTestSupport.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

std::string Utf8(const QString& s) { return QStringToUtf8(s); }

// Runs the dialog and presses button once it is up; the dialog's result.
int ExecPressing(TQtDialog& dialog, QPushButton* button) {
    // The zero-delay timer fires only when an event loop runs, and that loop is the one inside
    // ExecDialog, so the click has to be queued before the call. The button is also the timer's
    // context object, which drops the click if the button is destroyed first.
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    return dialog.ExecDialog();
}

// Replaces the text of an edit by typing.
void Type(QWidget* edit, const char* text) {
    edit->setFocus();
    // Select all and delete remove what an earlier step left. Key events are used instead of
    // setting the text so that the edit's own checks see each character as it is typed.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

class SmallDialogs : public ::testing::Test {
protected:
    TViewerSettings settings;
};

TEST_F(SmallDialogs, GotoImageFieldsAndResults) {
    TGotoImageForm form;
    EXPECT_EQ(form.DialogName(), "TGotoImageForm");
    EXPECT_EQ(Utf8(form.windowTitle()), "Localizar imagem");
    EXPECT_EQ(Utf8(form.Label1->text()), "Informe o número da imagem para iniciar a pesquisa");
    EXPECT_TRUE(form.Label1->wordWrap());
    EXPECT_EQ(Utf8(form.BitBtn1->text()), "&Localizar");
    EXPECT_EQ(Utf8(form.BitBtn2->text()), "&Cancelar");
    EXPECT_EQ(form.SpinEdit1->objectName(), "SpinEdit1");

    // The command sets the range (0 to the number of data sets) and reads the value.
    form.SpinEdit1->setRange(0, 12);
    // Shown before typing, because a hidden widget cannot hold the keyboard focus that Type asks
    // for.
    form.show();
    Type(form.SpinEdit1, "7");
    EXPECT_EQ(ExecPressing(form, form.BitBtn1), mrOk);
    EXPECT_EQ(form.SpinEdit1->value(), 7);
    form.show();
    Type(form.SpinEdit1, "99");  // beyond the range: the edit refuses the last digit
    // With the range 0 to 12 the first 9 fits, while the second would make 99. The check holds
    // only the upper bound, not the exact value left.
    EXPECT_LE(form.SpinEdit1->value(), 12);
    EXPECT_EQ(ExecPressing(form, form.BitBtn2), mrCancel);
}

TEST_F(SmallDialogs, CustomZoomReadsTheViewersNumbers) {
    TInputCustomZoomForm form;
    EXPECT_EQ(form.DialogName(), "TInputCustomZoomForm");
    EXPECT_EQ(Utf8(form.windowTitle()), "Customizar Zoom");
    EXPECT_EQ(Utf8(form.Label1->text()), "Fator do zoom");
    EXPECT_EQ(Utf8(form.BitBtn1->text()), "&Aplicar");
    EXPECT_EQ(Utf8(form.BitBtn2->text()), "&Cancelar");
    // The Enter step further down depends on this: Return typed in the edit ends the dialog
    // through the default button.
    EXPECT_TRUE(form.BitBtn1->isDefault());

    // Typed text, the button pressed, the text read as a number (oracle: written by hand).
    struct Case {
        const char* typed;
        QPushButton* button;
        int result;
        const char* text;
    };
    // The decimal sign is a comma. The range runs from 0,01 to 100, so 250 comes back as the upper
    // bound and 0 as the lower one, while 3 lies inside it and stays as typed.
    const Case cases[] = {
        {"1,5", form.BitBtn1, mrOk, "1,5"},
        {"250", form.BitBtn1, mrOk, "100"},   // held to the range
        {"0", form.BitBtn1, mrOk, "0,01"},
        {"3", form.BitBtn2, mrCancel, "3"},
    };
    for (const Case& c : cases) {
        // One form serves all rows. Running the dialog closes it, so each row shows it again, and
        // Type clears the text of the row before.
        form.show();
        Type(form.Edit1, c.typed);
        EXPECT_EQ(ExecPressing(form, c.button), c.result) << c.typed;
        // The text is read after the dialog has returned, so by then a value outside the range
        // must already have been replaced.
        EXPECT_EQ(form.Edit1->Text(), c.text) << c.typed;
    }
    form.Edit1->SetText("1,5");
    EXPECT_DOUBLE_EQ(form.ZoomFactor(), 1.5);

    // Enter takes the default button.
    form.show();
    Type(form.Edit1, "2,25");
    // The key goes to the edit, not to a button, from inside the modal loop; mrOk then shows that
    // the default button took it.
    QTimer::singleShot(0, form.Edit1, [&] { QTest::keyClick(form.Edit1, Qt::Key_Return); });
    EXPECT_EQ(form.ExecDialog(), mrOk);
    EXPECT_DOUBLE_EQ(form.ZoomFactor(), 2.25);

    // Arrows step by one within the range.
    form.Edit1->SetText("99,5");
    // 99,5 plus 1 would be 100,5, above the range, so the step stops at the bound, written as
    // "100" without decimals.
    form.Edit1->stepBy(1);
    EXPECT_EQ(form.Edit1->Text(), "100");

    // Text that is no number: the conversion error, no value.
    for (const char* bad : {"abc", "1e400"}) {
        form.show();
        Type(form.Edit1, bad);
        EXPECT_EQ(ExecPressing(form, form.BitBtn1), mrOk);
        // Unreadable text is not held to the range: it stays as typed and the dialog still answers
        // mrOk, so a caller has to expect ZoomFactor to throw. "abc" holds no number, and 1e400 is
        // beyond the largest double, about 1.8e308.
        EXPECT_EQ(form.Edit1->Text(), bad);
        EXPECT_THROW(form.ZoomFactor(), EConvertError) << bad;
    }
}

TEST_F(SmallDialogs, StudyInformationWindow) {
    TShowStudyInfoForm form;
    EXPECT_EQ(form.DialogName(), "TShowStudyInfoForm");
    EXPECT_EQ(Utf8(form.windowTitle()), "Informações sobre o estudo");
    EXPECT_EQ(Utf8(form.GroupBox1->title()), " Paciente ");
    EXPECT_EQ(Utf8(form.GroupBox2->title()), " Estudo ");
    EXPECT_EQ(Utf8(form.GroupBox3->title()), " Informações ");
    EXPECT_EQ(Utf8(form.BitBtn1->text()), "&Ok");
    const auto edits = form.Edits();
    QGroupBox* groups[] = {form.GroupBox1, form.GroupBox2, form.GroupBox3};
    // One index ties the edits, the labels and StudyInfoFields together, so the three must keep
    // the same order; a field added to one needs its place in the others.
    for (size_t i = 0; i < edits.size(); ++i) {
        const TStudyInfoField& f = StudyInfoFields[i];
        EXPECT_EQ(Utf8(edits[i]->objectName()), f.EditName);
        EXPECT_TRUE(edits[i]->isReadOnly()) << f.EditName;
        EXPECT_FALSE(edits[i]->isEnabled()) << f.EditName;
        EXPECT_EQ(Utf8(form.Labels[i]->text()), f.Label);
        // Indexes 0 to 3 belong to the patient box, 4 to 9 to the study box and the rest to the
        // last one; i = 4 is thus the first edit of GroupBox2. Moving a field between boxes
        // changes these limits.
        QGroupBox* group = i < 4 ? groups[0] : i < 10 ? groups[1] : groups[2];
        EXPECT_EQ(edits[i]->parentWidget(), group) << f.EditName;
        EXPECT_EQ(Utf8(group->title()), f.GroupCaption);
    }
    form.show();
    EXPECT_EQ(Utf8(form.Label14->text()), "Histórico:");
    // Asked only after show(), since every child of a window not yet shown reports itself as not
    // visible.
    EXPECT_FALSE(form.Label14->isVisible());
    EXPECT_FALSE(form.Memo1->isVisible());
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_EQ(ExecPressing(form, form.BitBtn1), mrOk);
}

TEST_F(SmallDialogs, StudyInformationFilledFromTheFirstDataSet) {
    TShowStudyInfoForm form;
    TDicomDatasets none;
    // A text of the test's own, so that a fill that cleared the edits would be noticed.
    form.Edit1->setText("kept");
    FillFromDatasets(form, none);
    EXPECT_EQ(Utf8(form.Edit1->text()), "kept");  // an empty list fills nothing

    TDicomDatasets ct;
    ct.AddFromFile(test::PydicomTestFiles() + "CT_small.dcm");
    ct.AddFromFile(test::PydicomTestFiles() + "MR_small.dcm");
    FillFromDatasets(form, ct);
    // The expected texts come from StudyInfoTexts itself, so the loop shows that window and
    // function agree. The literal date after it is the independent check.
    const auto texts = StudyInfoTexts(ct).value();
    const auto edits = form.Edits();
    for (size_t i = 0; i < edits.size(); ++i)
        EXPECT_EQ(QStringToFileText(edits[i]->text()), texts[i]) << StudyInfoFields[i].EditName;
    EXPECT_EQ(Utf8(form.Edit5->text()), "19/01/2004");

    TDicomDatasets mr;
    mr.AddFromFile(test::PydicomTestFiles() + "MR_small.dcm");
    FillFromDatasets(form, mr);
    // The form still holds the texts of the CT fill, so a missing attribute has to be written as
    // an empty text, not skipped.
    EXPECT_EQ(Utf8(form.Edit3->text()), "");  // no Patient's Age
    EXPECT_EQ(Utf8(form.Edit1->text()), "CompressedSamples^MR1");

    // File texts are Windows-1252 and shown as written.
    auto attributes = std::make_unique<TDicomAttributes>();
    // The byte E3 is ã in Windows-1252. The tag and the ampersand check that neither markup nor a
    // shortcut mark is taken out of the name.
    attributes->SetString(0x0010, 0x0010, "<b>&Silva^Jo\xE3o");
    TDicomDatasets own;
    own.Add(TDicomDataset::CreateWithAttributes(std::move(attributes)));
    FillFromDatasets(form, own);
    EXPECT_EQ(Utf8(form.Edit1->text()), "<b>&Silva^João");
    // Only the name was set in this data set, so the date from the fill before must give way to an
    // empty text.
    EXPECT_EQ(Utf8(form.Edit5->text()), "");
}

// The commands run the windows through the user-interface services.
TEST_F(SmallDialogs, WindowsRunThroughTheServices) {
    TScriptedUiServices ui;
    // While the scope lives, Ui() answers with the scripted services, so no modal loop runs.
    TUiServicesScope scope(ui);
    TInputCustomZoomForm zoom;
    // Scripts are found by dialog name. This one plays the user: it writes the text, and what it
    // returns becomes the answer of ShowModal.
    ui.DialogScripts["TInputCustomZoomForm"] = [](TUiDialog& d) {
        static_cast<TInputCustomZoomForm&>(d).Edit1->SetText("4,5");
        return int(mrOk);
    };
    EXPECT_EQ(Ui().ShowModal(zoom), mrOk);
    EXPECT_DOUBLE_EQ(zoom.ZoomFactor(), 4.5);
    TGotoImageForm go;
    // No script is set for this window, and the scripted services then answer mrCancel.
    EXPECT_EQ(Ui().ShowModal(go), mrCancel);
    // An ASSERT, because the next line indexes the second call.
    ASSERT_EQ(ui.Count(TUiCallKind::ShowModal), 2);
    EXPECT_EQ(ui.Calls[1].Text, "TGotoImageForm");
}

} // namespace
