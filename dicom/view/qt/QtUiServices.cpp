/*
 * Carries out the program's user-interface requests with Qt's static services and short-lived
 * windows, each blocking call returning once the user has answered. Text goes into Qt through
 * UiTextToQString, and message box answers are translated by ToQt and FromQt. ShowModal runs a
 * dialog's own window if it has one, and otherwise builds the matching window around the dialog
 * core. Popup copies a menu tree into a QMenu and maps the chosen action back to its item. The one
 * piece of state kept between calls is dragSource_, which is set just while BeginDrag runs.
 */
#include "dicom/view/qt/QtUiServices.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QDrag>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <map>

#include "dicom/view/qt/DicomInputQueryForm.h"
#include "dicom/view/qt/QtCalibrateForm.h"
#include "dicom/view/qt/QtConvert2MpegStatusForm.h"
#include "dicom/view/qt/QtDicom2AVIStatusForm.h"
#include "dicom/view/qt/QtLayoutSetupForm.h"
#include "dicom/view/qt/QtSelectNewHostForm.h"
#include "dicom/view/qt/QtSelectPacsHostForm.h"
#include "dicom/view/qt/QtText.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

namespace {

// Results without a matching button give NoButton, which is zero, so the mask test in MessageBox
// then leaves the default button alone.
QMessageBox::StandardButton ToQt(TModalResult r) {
    switch (r) {
    case mrOk: return QMessageBox::Ok;
    case mrCancel: return QMessageBox::Cancel;
    case mrAbort: return QMessageBox::Abort;
    case mrRetry: return QMessageBox::Retry;
    case mrIgnore: return QMessageBox::Ignore;
    case mrYes: return QMessageBox::Yes;
    case mrNo: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

// Reverses ToQt for the value exec returns. Any button not listed counts as a cancel, so callers
// get a definite answer.
TModalResult FromQt(int button) {
    switch (button) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Abort: return mrAbort;
    case QMessageBox::Retry: return mrRetry;
    case QMessageBox::Ignore: return mrIgnore;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Help: return mrAbort;  // no help to show
    default: return mrCancel;
    }
}

// Fills one menu level and recurses for submenus. All levels share one actions map, so Popup finds
// the chosen item with a single lookup however deep it lies. Submenu headings and separators get
// no entry and so are never returned as a choice.
void AddItems(QMenu& menu, const std::vector<std::unique_ptr<TUiMenuItem>>& items,
              std::map<QAction*, TUiMenuItem*>& actions) {
    for (const auto& item : items) {
        // Skipping a hidden item also drops everything below it.
        if (!item->Visible) continue;
        if (item->IsSeparator()) {
            menu.addSeparator();
        } else if (!item->Items.empty()) {
            QMenu* sub = menu.addMenu(UiTextToQString(item->Caption));
            sub->setEnabled(item->Enabled);
            AddItems(*sub, item->Items, actions);
        } else {
            QAction* action = menu.addAction(UiTextToQString(item->Caption));
            action->setEnabled(item->Enabled);
            // Qt ignores setChecked on an action that is not checkable, so this call must come
            // first.
            action->setCheckable(item->Checked);
            action->setChecked(item->Checked);
            actions[action] = item.get();
        }
    }
}

} // namespace

void TQtUiServices::SoundBeep() { QApplication::beep(); }

TModalResult TQtUiServices::MessageBox(const std::string& text, const std::string& caption, TMsgBoxButtons buttons,
                                       TMsgBoxIcon icon, TModalResult defaultButton) {
    // Indexed by the TMsgBoxIcon value, so the order here must match that enum. Values above
    // mbiQuestion use entry 0, no icon.
    static constexpr QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                                  QMessageBox::Warning, QMessageBox::Critical,
                                                  QMessageBox::Question};
    QMessageBox::StandardButtons set;
    switch (buttons) {
    case mbbOk: set = QMessageBox::Ok; break;
    case mbbOkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case mbbYesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case mbbYesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case mbbRetryCancel: set = QMessageBox::Retry | QMessageBox::Cancel; break;
    case mbbAbortRetryIgnoreHelp:
        set = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Help;
        break;
    }
    QMessageBox box(icons[icon <= mbiQuestion ? icon : 0], UiTextToQString(caption), UiTextToQString(text), set,
                    QApplication::activeWindow());
    // Without this Qt guesses the format, and text that looks like HTML would be rendered as
    // markup.
    box.setTextFormat(Qt::PlainText);
    // A default that is not among the shown buttons is ignored: mrNo with mbbOkCancel leaves the
    // choice to Qt.
    if (set & ToQt(defaultButton)) box.setDefaultButton(ToQt(defaultButton));
    return FromQt(box.exec());
}

int TQtUiServices::ShowModal(TUiDialog& dialog) {
    // A cross-cast: TQtDialog is not a base of TUiDialog, so it succeeds only if the concrete
    // dialog class derives from both.
    auto* window = dynamic_cast<TQtDialog*>(&dialog);
    // cores of the viewer controls get their window here
    if (!window) {
        // In this and the following branches the window lives on the stack for one run and works
        // on the caller's core, which outlives it and keeps the result in ModalResult.
        if (auto* calibrate = dynamic_cast<TCalibrateForm*>(&dialog)) {
            TQtCalibrateForm form(*calibrate, QApplication::activeWindow());
            return dialog.ModalResult = form.Exec();
        }
        if (auto* layout = dynamic_cast<TLayoutSetupForm*>(&dialog)) {
            TQtLayoutSetupForm form(*layout, QApplication::activeWindow());
            return dialog.ModalResult = form.Exec();
        }
        if (auto* avi = dynamic_cast<TDicom2AVIStatusForm*>(&dialog)) {
            TQtDicom2AVIStatusForm form(*avi, QApplication::activeWindow());
            return dialog.ModalResult = form.Exec();
        }
        if (auto* mpeg = dynamic_cast<TConvert2MpegStatusForm*>(&dialog)) {
            TQtConvert2MpegStatusForm form(*mpeg, QApplication::activeWindow());
            return dialog.ModalResult = form.Exec();
        }
        // the host dialogs of the network client
        if (auto* retry = dynamic_cast<TSelectPacsHostForm*>(&dialog)) {
            TQtSelectPacsHostForm form(*retry, QApplication::activeWindow());
            return dialog.ModalResult = form.Exec();
        }
        if (auto* newHost = dynamic_cast<TNewHostForm*>(&dialog)) {
            TQtNewHostForm form(*newHost, QApplication::activeWindow());
            return dialog.ModalResult = form.Exec();
        }
    }
    if (!window) throw EInvalidOperation("Dialog without a window: " + dialog.DialogName());
    dialog.ModalResult = window->ExecDialog();
    return dialog.ModalResult;
}

// OnPopup fires before the items are copied, so a handler can still change captions, visibility or
// checks for this showing. The item's OnClick has already run when the item is returned, so the
// caller must not fire it again.
TUiMenuItem* TQtUiServices::Popup(TUiMenu& menu, TPoint screenPos) {
    Fire(menu.OnPopup, &menu);
    QMenu qmenu;
    std::map<QAction*, TUiMenuItem*> actions;
    AddItems(qmenu, menu.Items, actions);
    QAction* chosen = qmenu.exec(QPoint(screenPos.X, screenPos.Y));
    // A dismissed menu yields a null action, which is never a key in the map, so the result is
    // nullptr.
    auto it = actions.find(chosen);
    if (it == actions.end()) return nullptr;
    Fire(it->second->OnClick, it->second);
    return it->second;
}

void TQtUiServices::BeginDrag(TObject& source) {
    QWidget* from = QApplication::widgetAt(QCursor::pos());
    if (!from) from = QApplication::activeWindow();
    if (!from) return;
    // Must be set before exec, which runs its own event loop: drop targets call DragSource()
    // during it. It is cleared afterwards so that later drops don't see an old source.
    dragSource_ = &source;
    QDrag drag(from);
    auto mime = std::make_unique<QMimeData>();
    // The empty payload only marks the drag as coming from this program; the object itself is
    // reached through DragSource().
    mime->setData("application/x-vistrel-object", QByteArray());
    drag.setMimeData(mime.release());  // the drag owns it
    drag.exec(Qt::MoveAction | Qt::CopyAction);
    dragSource_ = nullptr;
}

bool TQtUiServices::OpenUrl(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(UiTextToQString(url)));
}

void TQtUiServices::CopyPictureToClipboard(const TPlmBitmap32& picture) {
    if (picture.Empty()) return;
    // This QImage only borrows the picture's pixels, at 4 bytes each with no row padding (100
    // pixels make 400 bytes). The copy below gives the clipboard its own data, which stays valid
    // after the picture changes or is destroyed. Format_RGB32 ignores alpha.
    QImage image(reinterpret_cast<const uchar*>(picture.Bits()), picture.Width(), picture.Height(),
                 qsizetype(picture.Width()) * 4, QImage::Format_RGB32);
    QApplication::clipboard()->setImage(image.copy());
}

// Shows value as the initial text and overwrites it only when the form is accepted; a cancel
// returns false and leaves it as it was.
bool TQtUiServices::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    TDicomInputQueryForm form;
    form.setWindowTitle(UiTextToQString(caption));
    form.Label1->setText(UiTextToQString(prompt));
    form.Label1->adjustSize();
    form.Edit1->setText(UiTextToQString(value));
    // Centres the form on the active window: with a frame centre of (500, 400) and a 300 x 100
    // form, whose centre is (149, 49), it moves to (351, 351). With no active window Qt places it.
    if (QWidget* main = QApplication::activeWindow())
        form.move(main->frameGeometry().center() - form.rect().center());
    if (form.exec() != QDialog::Accepted) return false;
    value = QStringToUtf8(form.Edit1->text());
    return true;
}

} // namespace vistrel
