/*
 * Runs a modal folder chooser over a tree that is read from disk as it is expanded. Execute builds
 * the form on the stack, publishes it through form_, lets DialogInitialized place it and select a
 * start folder, then waits for the modal result. Tree selections come back through
 * SelectionChanged, which checks the disk and keeps the path in selection_; OkCommand accepts the
 * form and Execute moves the path to directory_. A null form_ means closed, so values set then
 * take effect at the next opening. Pixel sizes derive from font-based dialog units.
 */
#include "app/PlmFolderDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

#include "dicom/view/qt/QtGuard.h"
#include "dicom/view/qt/QtText.h"
#include "platform/graphics/Fonts.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

// The item's full path as raw bytes, so names that do not decode cleanly for display still open.
constexpr int PathRole = Qt::UserRole;
// True on file items; the root item leaves it unset, which reads as false.
constexpr int FileRole = Qt::UserRole + 1;
// Set once a folder's listing has been attempted, so it is read from disk a single time.
constexpr int PopulatedRole = Qt::UserRole + 2;

// Pixels per 4 horizontal and per 8 vertical dialog units; these defaults serve when the font
// cannot be loaded.
struct TBaseUnits {
    int X = 6;
    int Y = 13;
};

// The dialog base units of the dialog font (Liberation Sans 8 points for MS Sans Serif).
TBaseUnits DialogBaseUnits() {
    TBaseUnits units;
    try {
        TFont font;
        // Half the width of an upper and lower case letter pair, rounded: 52 letters 312 pixels
        // wide give (12 + 1) / 2 = 6.
        units.X = (TextWidth(font, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
        units.Y = TextHeight(font);
    } catch (const EFontError&) {
        // no font file: the usual units of the dialog font
    }
    return units;
}

// Position and size are scaled separately, so equal unit sizes give equal pixel sizes wherever
// they lie. With units 6 and 13, the Cancel rectangle 154, 166, 50, 14 becomes left 231, top 270,
// width 75, height 23.
TRect UnitRect(const TBaseUnits& u, int x, int y, int w, int h) {
    const int left = MulDiv(x, u.X, 4), top = MulDiv(y, u.Y, 8);
    return {left, top, left + MulDiv(w, u.X, 4), top + MulDiv(h, u.Y, 8)};
}

// Passes width and height because QRect's own right and bottom are inclusive, unlike those of
// TRect.
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, int(r.Width()), int(r.Height())); }

// For display only; the decoded text must not be turned back into a path, since undecodable bytes
// may be lost.
QString PathToDisplay(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// The full primary screen, panels included; an empty rectangle when there is no screen.
QRect ScreenRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 0, 0);
}

// Without a trailing separator or "/.".
std::filesystem::path NormalFolder(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path p = std::filesystem::absolute(path, error).lexically_normal();
    // "/home/a/" has no file name and becomes "/home/a"; "/" has no relative part either and stays
    // as it is. Links are not resolved.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

} // namespace

// Options from the eighth on have no shell flag and are dropped: the default set 2949 holds bits
// 0, 2, 7, 8, 9 and 11 and yields 0x1 | 0x4 = 0x5.
uint32_t BrowseFlags(TFolderDialogOptions options) {
    static constexpr uint32_t Flags[] = {0x1, 0x2, 0x4, 0x8, 0x1000, 0x2000, 0x4000};
    uint32_t flags = 0;
    for (int i = 0; i < 7; ++i)
        if (options & (1u << i)) flags |= Flags[i];
    return flags;
}

// The enumeration follows the shell's numbers up to sfoStartMenu (11), except that sfoDesktop (1)
// is 0. The shell then skips four, so sfoDesktopDirectory (12) gives 16.
int SpecialFolderId(TShellFolder folder) {
    if (folder == sfoDesktopExpanded) return -1;
    if (folder <= sfoStartMenu) return folder == sfoDesktop ? 0 : int(folder);
    return int(folder) + 4;
}

std::filesystem::path SpecialFolderPath(TShellFolder folder) {
    auto standard = [](QStandardPaths::StandardLocation location) {
        return QStandardPaths::writableLocation(location).toStdString();
    };
    std::string path;
    switch (folder) {
    case sfoDesktop:
    case sfoDesktopDirectory: path = standard(QStandardPaths::DesktopLocation); break;
    case sfoPrograms:
    case sfoStartMenu: path = standard(QStandardPaths::ApplicationsLocation); break;
    case sfoCommonPrograms:
    case sfoCommonStartMenu: path = "/usr/share/applications"; break;
    case sfoPersonal: path = standard(QStandardPaths::DocumentsLocation); break;
    case sfoMyComputer: path = "/"; break;
    case sfoFonts: path = standard(QStandardPaths::FontsLocation); break;
    case sfoTemplates: path = standard(QStandardPaths::HomeLocation) + "/Templates"; break;
    case sfoAppData: path = standard(QStandardPaths::GenericDataLocation); break;
    default: return {};
    }
    std::error_code error;
    // A known location that does not exist on this machine counts as none, and RootPath then falls
    // back to "/".
    if (path.empty() || !std::filesystem::is_directory(path, error)) return {};
    return NormalFolder(path);
}

// ---------------------------------------------------------------------------------------

TPlmFolderDialogForm::TPlmFolderDialogForm(TPlmFolderDialog& owner, QWidget* parent)
    : QDialog(parent),
      TextLabel(new QLabel(this)),
      StatusLabel(new QLabel(this)),
      Tree(new QTreeWidget(this)),
      OkButton(new QPushButton(QStringLiteral("OK"), this)),
      CancelButton(new QPushButton(QStringLiteral("Cancel"), this)),
      owner_(owner) {
    const TFolderDialogTemplate& t = TPlmFolderDialog::Template();
    setModal(true);
    setFixedSize(int(t.Dialog.Width()), int(t.Dialog.Height()));
    const TBaseUnits u = DialogBaseUnits();

    TextLabel->setTextFormat(Qt::PlainText);
    TextLabel->setWordWrap(true);
    TextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextLabel->setGeometry(ToQRect(UnitRect(u, 7, 4, 198, 22)));
    TextLabel->setText(UiTextToQString(owner.Text));

    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->setGeometry(ToQRect(t.Status));
    StatusLabel->setVisible(Has(owner.Options(), bfStatusText));

    Tree->setGeometry(ToQRect(UnitRect(u, 7, 42, 198, 118)));
    Tree->setHeaderHidden(true);
    Tree->setColumnCount(1);
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);

    OkButton->setGeometry(ToQRect(t.Ok));
    OkButton->setDefault(true);
    CancelButton->setGeometry(ToQRect(t.Cancel));

    // The root is read here once; a root folder set while the dialog is open shows at the next
    // opening.
    const std::filesystem::path root = owner.RootPath();
    auto* top = new QTreeWidgetItem(Tree);
    // "/" has no file name, so the whole path becomes its caption.
    top->setText(0, root.has_filename() ? PathToDisplay(root.filename()) : PathToDisplay(root));
    top->setData(0, PathRole, QByteArray::fromStdString(root.native()));
    // Shows the expand handle before the folder has been read; Populate takes it away if nothing
    // is found.
    top->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    Populate(top);
    top->setExpanded(true);

    // Connected after the root has been filled and expanded, so building the tree raises no calls
    // into the owner, whose form_ is not set yet.
    connect(Tree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { Guarded([&] { Populate(item); }); });
    connect(Tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { Guarded([&] { owner_.SelectionChanged(current); }); });
    connect(OkButton, &QPushButton::clicked, this, GuardedSlot([this] { owner_.OkCommand(); }));
    connect(CancelButton, &QPushButton::clicked, this, GuardedSlot([this] { reject(); }));
}

// The tree is destroyed later, by the base class; blocking its signals keeps the removal of items
// from reaching the owner as selection changes.
TPlmFolderDialogForm::~TPlmFolderDialogForm() { Tree->blockSignals(true); }

// Closing the window by its frame or Escape counts as Cancel.
int TPlmFolderDialogForm::ExecDialog() { return exec() == QDialog::Accepted ? mrOk : mrCancel; }

std::filesystem::path TPlmFolderDialogForm::ItemPath(const QTreeWidgetItem* item) {
    if (!item) return {};
    return std::filesystem::path(item->data(0, PathRole).toByteArray().toStdString());
}

// Lists one folder level under item. It does nothing for files or for a folder already listed, so
// both expansion and FindItem may call it freely; changes on disk after that do not appear.
void TPlmFolderDialogForm::Populate(QTreeWidgetItem* item) {
    if (!item || item->data(0, PopulatedRole).toBool() || item->data(0, FileRole).toBool()) return;
    // Marked before reading, so a folder that cannot be read is not tried again.
    item->setData(0, PopulatedRole, true);
    const bool files = Has(owner_.Options(), bfBrowseIncludeFiles);
    struct TChild {
        std::string Name;
        bool File;
    };
    std::vector<TChild> children;
    const std::filesystem::path folder = ItemPath(item);
    std::error_code error;
    // The error code forms keep an unreadable folder from throwing; a failure part way keeps the
    // entries read so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().native();
        if (name.empty() || name[0] == '.') continue;
        // Kept apart from the loop's error: an entry whose kind cannot be told, such as a dangling
        // link, is skipped without ending the listing.
        std::error_code kindError;
        if (it->is_directory(kindError)) children.push_back({std::move(name), false});
        else if (files && it->is_regular_file(kindError)) children.push_back({std::move(name), true});
    }
    // Plain byte order with files and folders mixed, so "Zeta" comes before "alfa".
    std::sort(children.begin(), children.end(), [](const TChild& a, const TChild& b) { return a.Name < b.Name; });
    for (const TChild& c : children) {
        auto* child = new QTreeWidgetItem(item);
        const std::filesystem::path path = folder / c.Name;
        child->setText(0, PathToDisplay(c.Name));
        child->setData(0, PathRole, QByteArray::fromStdString(path.native()));
        child->setData(0, FileRole, c.File);
        child->setChildIndicatorPolicy(c.File ? QTreeWidgetItem::DontShowIndicator
                                              : QTreeWidgetItem::ShowIndicator);
    }
    if (children.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Walks down from the root one path component at a time, listing folders as needed. Names starting
// with a dot are not listed, so a folder below one is not found. Expects a normalized path, as the
// comparison is by text.
QTreeWidgetItem* TPlmFolderDialogForm::FindItem(const std::filesystem::path& folder) {
    QTreeWidgetItem* item = Tree->topLevelItem(0);
    if (!item) return nullptr;
    const std::filesystem::path root = ItemPath(item);
    if (folder == root) return item;
    const std::filesystem::path relative = folder.lexically_relative(root);
    // With root "/home", "/home/ana/x" gives "ana/x" and is searched, while "/srv" gives "../srv"
    // and lies outside.
    if (relative.empty() || *relative.begin() == "..") return nullptr;
    for (const std::filesystem::path& part : relative) {
        if (part == ".") continue;
        Populate(item);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (ItemPath(item->child(i)).filename() == part) next = item->child(i);
        if (!next) return nullptr;
        item = next;
    }
    return item;
}

bool TPlmFolderDialogForm::SelectFolder(const std::filesystem::path& folder) {
    QTreeWidgetItem* item = FindItem(folder);
    if (!item) return false;
    // Opens the ancestors but leaves the folder itself as it was.
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    // Raises currentItemChanged, through which the owner updates its selection, status line and OK
    // button.
    Tree->setCurrentItem(item);
    Tree->scrollToItem(item);
    return true;
}

void TPlmFolderDialogForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first showing alone puts the focus in the tree; later ones leave it where the user had
    // it.
    if (!shown_) {
        shown_ = true;
        Tree->setFocus();
    }
}

// ---------------------------------------------------------------------------------------

const TFolderDialogTemplate& TPlmFolderDialog::Template() {
    // Computed once and shared by all dialogs, so later font changes have no effect on it.
    static const TFolderDialogTemplate t = [] {
        const TBaseUnits u = DialogBaseUnits();
        return TFolderDialogTemplate{UnitRect(u, 0, 0, 212, 188), UnitRect(u, 7, 27, 160, 12),
                                     UnitRect(u, 100, 166, 50, 14), UnitRect(u, 154, 166, 50, 14)};
    }();
    return t;
}

// Measuring the font here makes the rectangles ready before a dialog is opened.
TPlmFolderDialog::TPlmFolderDialog(QWidget* owner) : owner_(owner) { Template(); }

TPlmFolderDialog::~TPlmFolderDialog() {
    if (form_) form_->reject();
}

// Scales by the open form's width and adds one pixel: with both widths 318, 75 gives 76. Until a
// dialog has been opened clientWidth_ is 0 and the result is 1.
int TPlmFolderDialog::MapX(int v) const {
    const int64_t w = Template().Dialog.Width();
    return w > 0 ? MulDiv(v, clientWidth_, int(w)) + 1 : v;
}

int TPlmFolderDialog::MapY(int v) const {
    const int64_t h = Template().Dialog.Height();
    return h > 0 ? MulDiv(v, clientHeight_, int(h)) + 1 : v;
}

QWidget* TPlmFolderDialog::ParentWindow() const {
    // owner_ clears itself when the widget is destroyed, and the active window takes over.
    if (owner_) return owner_->window();
    return QApplication::activeWindow();
}

std::filesystem::path TPlmFolderDialog::RootPath() const { return root_.empty() ? "/" : root_; }

void TPlmFolderDialog::SetTop(int value) {
    // Values beyond 16 bits wrap: 40000 is kept as -25536. An open dialog moves at once, unless a
    // centring option overrides the position.
    top_ = int16_t(value);
    PositionDialog();
}

void TPlmFolderDialog::SetLeft(int value) {
    left_ = int16_t(value);
    PositionDialog();
}

std::string TPlmFolderDialog::Title() const {
    // The open window's caption is cut to 256 UTF-16 units; the stored title is returned whole.
    if (form_) return QStringToUtf8(form_->windowTitle().left(256));
    return title_;
}

void TPlmFolderDialog::SetTitle(const std::string& value) {
    title_ = value;
    if (form_) form_->setWindowTitle(UiTextToQString(value));
}

std::string TPlmFolderDialog::Directory() const { return form_ ? selection_.native() : directory_; }

// The value is stored even if no such folder exists. In an open dialog Directory keeps reporting
// the selection, and Execute overwrites the stored value when it ends.
void TPlmFolderDialog::SetDirectory(const std::string& value) {
    directory_ = value;
    SelectPath(value);
}

void TPlmFolderDialog::SetRootFolder(TShellFolder value) {
    // Setting the same folder again keeps the last choice and does not look up the path anew.
    if (value == rootFolder_) return;
    root_.clear();
    chosenLast_.clear();
    selection_.clear();
    rootFolder_ = value;
    if (value != sfoDesktopExpanded) root_ = SpecialFolderPath(value);
}

// Settles conflicts between options by comparing with the previous set, so that the option just
// added wins over the one it excludes.
void TPlmFolderDialog::SetOptions(TFolderDialogOptions value) {
    const TFolderDialogOptions old = options_;
    auto newly = [&](TFolderDialogOption o) { return Has(value, o) && !Has(old, o); };
    // The centring that was already set gives way to the new one: adding bfScreenCenter to the
    // defaults drops bfParentCenter. If neither was set before, bfScreenCenter stays.
    if (Has(value, bfScreenCenter) && Has(value, bfParentCenter))
        value &= TFolderDialogOptions(~Bit(Has(old, bfScreenCenter) ? bfScreenCenter : bfParentCenter));
    if (newly(bfBrowseForComputer)) {
        // No local folder stands for the network, so this clears the root and the tree starts at
        // "/".
        SetRootFolder(sfoNetwork);
        value &= TFolderDialogOptions(~(Bit(bfFileSysDirsOnly) | Bit(bfFileSysAncestors) | Bit(bfBrowseForPrinter)));
    } else if (newly(bfBrowseForPrinter)) {
        value &= TFolderDialogOptions(~(Bit(bfFileSysDirsOnly) | Bit(bfDontGoBelowDomain) | Bit(bfFileSysAncestors) |
                                        Bit(bfBrowseForComputer)));
    }
    // The path needs the status line to show in. Turning the path on adds the line (128 becomes
    // 132); turning the line off takes the path with it (2949 set to 2945 ends as 2817).
    if (newly(bfShowPathInStatusArea) && !Has(value, bfStatusText)) {
        value |= Bit(bfStatusText);
    } else if (Has(old, bfStatusText) && !Has(value, bfStatusText) && Has(old, bfShowPathInStatusArea) &&
               Has(value, bfShowPathInStatusArea)) {
        value &= TFolderDialogOptions(~Bit(bfShowPathInStatusArea));
    }
    options_ = value;
}

bool TPlmFolderDialog::Execute() {
    // One dialog at a time: a nested call, for instance from OnChange, returns false and leaves
    // the open dialog alone.
    if (form_) return false;
    QWidget* parent = ParentWindow();
    TPlmFolderDialogForm form(*this, parent);
    form_ = &form;
    selection_.clear();
    int result = mrCancel;
    try {
        DialogInitialized();
        result = Ui().ShowModal(form);
    } catch (...) {
        // The form is destroyed as the exception leaves, so form_ must not go on pointing to it.
        form_ = nullptr;
        selection_.clear();
        throw;
    }
    // Taken before the selection is cleared; from form_ = nullptr on, late tree signals are
    // ignored and Directory reads directory_ again.
    const std::filesystem::path chosen = selection_;
    selection_.clear();
    form_ = nullptr;
    if (parent) parent->activateWindow();
    if (result == mrOk) {
        chosenLast_ = chosen;
        directory_ = chosen.native();
        return true;
    }
    directory_.clear();
    return false;
}

// The order matters: the size is needed for placing and for MapX and MapY, and the selection
// settles the OK button's state before the custom button copies it. Selecting the start folder can
// raise OnChange before OnShow.
void TPlmFolderDialog::DialogInitialized() {
    clientWidth_ = form_->width();
    clientHeight_ = form_->height();
    PositionDialog();
    // A folder that is missing or outside the root selects nothing, and the root is taken below.
    if (!directory_.empty()) SelectPath(directory_);
    chosenLast_.clear();
    // the dialog opens at its root when nothing else is selected
    if (!form_->Tree->currentItem()) form_->Tree->setCurrentItem(form_->Tree->topLevelItem(0));
    if (customButton_) CopyCustomButton();
    form_->setWindowTitle(UiTextToQString(title_));
    Fire(OnShow, this);
}

void TPlmFolderDialog::SelectionChanged(const QTreeWidgetItem* item) {
    if (!form_) return;
    const std::filesystem::path path = TPlmFolderDialogForm::ItemPath(item);
    const bool file = item && item->data(0, FileRole).toBool();
    std::error_code error;
    // Asks the disk again, because the entry may have gone since the tree was read; the selection
    // is then empty.
    const bool exists = !path.empty() && (file ? std::filesystem::is_regular_file(path, error)
                                               : std::filesystem::is_directory(path, error));
    selection_ = exists ? path : std::filesystem::path();
    const bool chosen = !selection_.empty();
    // Without this option OK stays enabled whatever is selected.
    if (Has(options_, bfFileSysDirsOnly)) {
        form_->OkButton->setEnabled(chosen);
        if (Has(options_, bfSyncCustomButton) && form_->CustomCopy) form_->CustomCopy->setEnabled(chosen);
    }
    if (chosen) {
        // Set before OnChange, so a handler sees the new status text and may replace it.
        if (Has(options_, bfShowPathInStatusArea)) SetStatusText(selection_.native());
        Fire(OnChange, this);
    } else if (Has(options_, bfFileSysDirsOnly) || Has(options_, bfShowPathInStatusArea)) {
        SetStatusText("");
    }
}

void TPlmFolderDialog::SetStatusText(const std::string& text) {
    // The full text is kept; the label alone gets the shortened form.
    statusText_ = text;
    if (!form_) return;
    QLabel& label = *form_->StatusLabel;
    // a "W" behind the text keeps the ellipsis off its last character
    const QString fitted = QFontMetrics(label.font())
                               .elidedText(QFile::decodeName(QByteArray::fromStdString(text)) + QLatin1Char('W'),
                                           Has(options_, bfShowPathInStatusArea) ? Qt::ElideMiddle : Qt::ElideRight,
                                           label.width());
    // Removes the added "W" again. A text shortened at the right ends in the ellipsis instead and
    // is left whole; an empty text is just "W" and becomes empty.
    label.setText(fitted.endsWith(QLatin1Char('W')) ? fitted.chopped(1) : fitted);
}

void TPlmFolderDialog::SelectPath(const std::string& path) {
    if (!form_) return;  // the dialog selects Directory when it opens
    std::error_code error;
    if (path.empty() || !std::filesystem::is_directory(path, error)) return;
    const std::filesystem::path folder = NormalFolder(path);
    // Already selected: returning here avoids scrolling the tree under the user.
    if (folder == TPlmFolderDialogForm::ItemPath(form_->Tree->currentItem())) return;
    form_->SelectFolder(folder);
}

// Builds a button of the same kind inside the form with the source's look and state. Signal
// connections are not copied, so clicking the copy does not run the caller's handlers.
void TPlmFolderDialog::CopyCustomButton() {
    QAbstractButton* source = customButton_;
    const TFolderDialogTemplate& t = Template();
    QAbstractButton* copy = nullptr;
    try {
        bool push = false;
        if (auto* box = qobject_cast<QCheckBox*>(source)) {
            auto* c = new QCheckBox(form_);
            c->setTristate(box->isTristate());
            c->setCheckState(box->checkState());
            copy = c;
        } else if (qobject_cast<QRadioButton*>(source)) {
            copy = new QRadioButton(form_);
            copy->setChecked(source->isChecked());
        } else {
            copy = new QPushButton(form_);
            // Must come before setChecked, which Qt ignores on a button that is not checkable.
            copy->setCheckable(source->isCheckable());
            copy->setChecked(source->isChecked());
            push = true;
        }
        copy->setText(source->text());
        copy->setFont(source->font());
        copy->setToolTip(source->toolTip());
        copy->setIcon(source->icon());
        copy->setIconSize(source->iconSize());
        // Aligned, the copy sits at the left of the status line and level with Cancel. The -1
        // cancels the pixel MapY adds: a Cancel top of 270 gives 270.
        const int left = Has(options_, bfAlignCustomButton) ? MapX(t.Status.Left) + 1 : source->x();
        const int top = Has(options_, bfAlignCustomButton) ? MapY(t.Cancel.Top) - 1 : source->y();
        int width = source->width(), height = source->height();
        if (Has(options_, bfResizeCustomButton)) {
            width = MapX(int(t.Cancel.Width()));
            height = MapY(int(t.Cancel.Height()));
        } else if (push) {
            // A push button takes Cancel's height even without bfResizeCustomButton, but keeps its
            // own width.
            height = MapY(int(t.Cancel.Height()));
        }
        copy->setGeometry(left, top, width, height);
        copy->hide();
        copy->show();
        copy->setEnabled(source->isEnabled());
        // Replaces the source's enabled state, and SelectionChanged keeps the two in step
        // afterwards under bfFileSysDirsOnly.
        if (Has(options_, bfSyncCustomButton)) copy->setEnabled(form_->OkButton->isEnabled());
        form_->CustomCopy = copy;
    } catch (...) {
        // A failed copy is not fatal: the error is swallowed and the dialog opens without the
        // button.
        delete copy;
        form_->CustomCopy = nullptr;
    }
}

// Check and radio states return to the caller's button on OK alone, so Cancel leaves it untouched.
// A checkable push button is not written back.
void TPlmFolderDialog::OkCommand() {
    if (!form_) return;
    QAbstractButton* copy = form_->CustomCopy;
    if (copy && customButton_) {
        // written back without the original's click or toggle signals
        QSignalBlocker blocker(customButton_.data());
        if (auto* box = qobject_cast<QCheckBox*>(customButton_.data()))
            box->setCheckState(static_cast<QCheckBox*>(copy)->checkState());
        else if (qobject_cast<QRadioButton*>(customButton_.data()))
            customButton_->setChecked(copy->isChecked());
    }
    form_->accept();
}

void TPlmFolderDialog::PositionDialog() {
    if (!form_) return;
    QWidget* parent = ParentWindow();
    QPoint at;
    // Centred across the parent but placed a quarter of the way down: a parent at 100, 80 of 1000
    // x 600 and a dialog 318 wide give 441, 230. This option is tested first and wins.
    if (Has(options_, bfParentCenter)) {
        const QRect p = parent ? parent->frameGeometry() : ScreenRect();
        at = QPoint(p.left() + (p.width() - clientWidth_) / 2, p.top() + p.height() / 4);
    } else if (Has(options_, bfScreenCenter)) {
        const QRect s = ScreenRect();
        // One third of the free height lies above: on 1920 x 1080 a dialog of 318 x 306 goes to
        // 801, 258.
        at = QPoint((s.width() - clientWidth_) / 2, (s.height() - clientHeight_) / 3);
    } else {
        at = QPoint(left_, top_);
        // Without a parent, Left and Top are taken as screen coordinates.
        if (parent) at = parent->mapToGlobal(at);
    }
    form_->move(at);
}

} // namespace vistrel
