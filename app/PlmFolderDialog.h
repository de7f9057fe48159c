#pragma once
// The browse-for-folder dialog of the open-folder command: our own window (a tree of
// folders under a root, the caller's text above it, a status line with the selected
// path, OK and Cancel), placed on its parent or the screen, with an optional copy of a
// button of the calling window. Runs modally through the user-interface services.
// Paths are the file system's own bytes; captions and texts are UTF-8.
#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/graphics/UiServices.h"
#include "dicom/view/qt/QtUiServices.h"
#include "platform/graphics/GraphicsTypes.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vistrel {

enum TFolderDialogOption : uint8_t {
    bfFileSysDirsOnly,
    bfDontGoBelowDomain,
    bfStatusText,
    bfFileSysAncestors,
    bfBrowseForComputer,
    bfBrowseForPrinter,
    bfBrowseIncludeFiles,
    bfShowPathInStatusArea,
    bfSyncCustomButton,
    bfAlignCustomButton,
    bfScreenCenter,
    bfParentCenter,
    bfResizeCustomButton,
};
// A set of options, one bit each (bit n for option n).
using TFolderDialogOptions = uint16_t;
constexpr TFolderDialogOptions Bit(TFolderDialogOption option) { return TFolderDialogOptions(1u << option); }
constexpr bool Has(TFolderDialogOptions options, TFolderDialogOption option) { return options & Bit(option); }
constexpr TFolderDialogOptions DefaultFolderDialogOptions = 2949;
// The shell's browse flags of the first seven options (0x1, 0x2, 0x4, 0x8, 0x1000, 0x2000, 0x4000).
uint32_t BrowseFlags(TFolderDialogOptions options);

enum TShellFolder : uint8_t {
    sfoDesktopExpanded,
    sfoDesktop,
    sfoPrograms,
    sfoControlPanel,
    sfoPrinters,
    sfoPersonal,
    sfoFavorites,
    sfoStartup,
    sfoRecent,
    sfoSendto,
    sfoRecycleBin,
    sfoStartMenu,
    sfoDesktopDirectory,
    sfoMyComputer,
    sfoNetwork,
    sfoNetworkNeighborhood,
    sfoFonts,
    sfoTemplates,
    sfoCommonStartMenu,
    sfoCommonPrograms,
    sfoCommonStartup,
    sfoCommonDesktopDirectory,
    sfoAppData,
    sfoPrintHood,
};
// The shell's special-folder identifier (-1 for sfoDesktopExpanded).
int SpecialFolderId(TShellFolder folder);
// The existing folder a special folder stands for here; "" for none (sfoDesktopExpanded,
// the network, printers and the other folders a Linux desktop lacks).
std::filesystem::path SpecialFolderPath(TShellFolder folder);

// The standard browse dialog's rectangles, in pixels from the dialog base units.
struct TFolderDialogTemplate {
    TRect Dialog;  // 212 x 188 units
    TRect Status;  // at 7, 27; 160 x 12
    TRect Ok;      // at 100, 166; 50 x 14
    TRect Cancel;  // at 154, 166; 50 x 14
};

class TPlmFolderDialog;

// The dialog window while TPlmFolderDialog::Execute runs.
class TPlmFolderDialogForm : public QDialog, public TUiDialog, public TQtDialog {
public:
    TPlmFolderDialogForm(TPlmFolderDialog& owner, QWidget* parent);
    ~TPlmFolderDialogForm() override;

    std::string DialogName() const override { return "TPlmFolderDialog"; }
    int ExecDialog() override;

    // Expands the tree down to folder (absolute) and makes it the current item; false
    // when it is not under the tree's root or not there.
    bool SelectFolder(const std::filesystem::path& folder);
    // The path an item stands for.
    static std::filesystem::path ItemPath(const QTreeWidgetItem* item);
    // The item shown for folder, expanding on the way; nullptr when there is none.
    QTreeWidgetItem* FindItem(const std::filesystem::path& folder);

    QLabel* TextLabel;
    QLabel* StatusLabel;
    QTreeWidget* Tree;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    // The copy of the custom button, when there is one.
    QPointer<QAbstractButton> CustomCopy;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Populate(QTreeWidgetItem* item);

    TPlmFolderDialog& owner_;
    bool shown_ = false;
};

class TPlmFolderDialog : public TObject {
public:
    // Owner: the widget whose window is the dialog's parent (else the active window).
    explicit TPlmFolderDialog(QWidget* owner = nullptr);
    ~TPlmFolderDialog() override;
    TPlmFolderDialog(const TPlmFolderDialog&) = delete;
    TPlmFolderDialog& operator=(const TPlmFolderDialog&) = delete;

    // Runs the dialog; true when a folder was chosen (Directory its path), false on Cancel
    // (Directory empty).
    bool Execute();

    // Setting it does nothing.
    bool Ctl3D = true;
    // The position relative to the parent's client area, kept in 16 bits.
    int Top() const { return top_; }
    void SetTop(int value);
    int Left() const { return left_; }
    void SetLeft(int value);
    // While open, the window's caption.
    std::string Title() const;
    void SetTitle(const std::string& value);
    // While open, the path of the current selection.
    std::string Directory() const;
    void SetDirectory(const std::string& value);
    // The text above the folder tree.
    std::string Text;
    TFolderDialogOptions Options() const { return options_; }
    void SetOptions(TFolderDialogOptions value);
    TShellFolder RootFolder() const { return rootFolder_; }
    void SetRootFolder(TShellFolder value);
    // The root the tree shows: the root folder's path, "/" without one.
    std::filesystem::path RootPath() const;
    // A push button, check box or radio button of the calling window, copied into the
    // dialog; forgotten when it is destroyed.
    QAbstractButton* CustomButton() const { return customButton_; }
    void SetCustomButton(QAbstractButton* button) { customButton_ = button; }

    TNotifyEvent OnShow;
    TNotifyEvent OnClose;  // kept, never raised
    TNotifyEvent OnChange;

    // Places the open dialog: on its parent (bfParentCenter), on the screen
    // (bfScreenCenter) or at Left, Top of the parent's client area.
    virtual void PositionDialog();

    // The dialog window while Execute runs, else nullptr.
    TPlmFolderDialogForm* DialogWindow() const { return form_; }
    // The parent window: the owner's window, else the active window.
    QWidget* ParentWindow() const;
    // The status line's text as last set.
    const std::string& StatusText() const { return statusText_; }

    static const TFolderDialogTemplate& Template();
    // A template x (width) or y (height) in pixels mapped to the open dialog.
    int MapX(int v) const;
    int MapY(int v) const;

private:
    friend class TPlmFolderDialogForm;

    void DialogInitialized();
    void SelectionChanged(const QTreeWidgetItem* item);
    void SetStatusText(const std::string& text);
    void SelectPath(const std::string& path);
    void CopyCustomButton();
    void OkCommand();

    QPointer<QWidget> owner_;
    int16_t top_ = 0;
    int16_t left_ = 0;
    std::string title_ = "Browse for Folder";
    std::string directory_;
    TFolderDialogOptions options_ = DefaultFolderDialogOptions;
    TShellFolder rootFolder_ = sfoDesktopExpanded;
    std::filesystem::path root_;
    std::filesystem::path chosenLast_;
    std::filesystem::path selection_;
    QPointer<QAbstractButton> customButton_;
    TPlmFolderDialogForm* form_ = nullptr;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    std::string statusText_;
};

} // namespace vistrel
