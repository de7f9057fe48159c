#pragma once
// TImageListForm: "Lista de imagens", one tab page per loaded study table, each with a
// thumbnail strip over that table (by default one thumbnail per series). Its tabs are the
// program's list of all study tables.
#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "app/core/AppServices.h"

class QAction;
class QCloseEvent;
class QHideEvent;
class QTimer;
class QShowEvent;
class QMenu;
class QTabWidget;

namespace vistrel {

class TDCMMultiImage;
class TDCMMultiImageWidget;
class TDicomDatasets;

class TImageTab {
public:
    QWidget* Sheet = nullptr;                    // owned by the window's page control
    TDCMMultiImageWidget* Thumbnails = nullptr;  // on Sheet; its list is the study table
    TDCMMultiImage& Strip() const;
};

class TImageListForm : public QWidget {
public:
    explicit TImageListForm(TAppServices& services, QWidget* parent = nullptr);
    ~TImageListForm() override;

    // nullptr for a table without data sets (or no table).
    TImageTab* AddStudy(TDicomDatasets* table);
    // Every tab's strip: its items rebuilt, and painted again where its cells changed.
    void RefreshTabs();
    void FormClose();
    void SeriesList1Click();
    void PopupMenu1Popup();
    void itemPadraoClick();
    void Clear1Click();
    // Takes the tab out of the list and frees its page and strip (not its study table);
    // nothing for a tab that is not listed.
    void RemoveStudy(TImageTab* tab);

    // The window it stays above (the main window); not its owner as an object.
    void SetOwnerWindow(QWidget* owner);

    int TabCount() const { return static_cast<int>(FTabs.size()); }
    TImageTab* Tab(int index) const;

    QTabWidget* PageControl1;
    QMenu* PopupMenu1;
    QAction* SeriesList1;  // "Exibir por série"
    QAction* N1;
    QAction* itemPadrao;   // "Tamanho padrão"

protected:
    void closeEvent(QCloseEvent* event) override;
    // Each time it is shown it opens clear of the main window's menu bar and toolbars,
    // and the main window's check follows whether it is shown.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ApplySeriesMode();
    // Moves the frame clear of the main window's menu bar and toolbars when it covers them.
    void PlaceClearOfToolbars();
    void SettlePlacement();

    TAppServices& Services;
    std::vector<std::unique_ptr<TImageTab>> FTabs;
    QElapsedTimer FShownAt;
    QTimer* FSettle = nullptr;  // owned as a child
    QPointer<QWidget> FOwner;
};

} // namespace vistrel
