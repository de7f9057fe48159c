#pragma once
// TMainCommands: the main window's menu bar, toolbar and 100 ms timer, and the
// handlers behind them. Owned by TForm1, which calls Build() once while it is created.
// The check marks of the radio groups are the commands' state; they belong to the main
// window and do not change when another study window is selected.
#include <memory>
#include <string>

#include "app/core/AppServices.h"

class QAction;
class QMenu;
class QTimer;
class QToolBar;

namespace vistrel {

class TForm1;

class TMainCommands {
public:
    explicit TMainCommands(TForm1& form);
    ~TMainCommands();
    TMainCommands(const TMainCommands&) = delete;
    TMainCommands& operator=(const TMainCommands&) = delete;

    // Makes the menu bar, the toolbar and the timer (started).
    void Build();

    // --- What the main window's start and loading use ---
    // "Paleta de cores (LUT)...": emptied, then one item per colour table whose click is
    // LutItemClick (nullptr before Build()).
    QMenu* LutMenu() const;
    void ClearLutMenu();
    void AddLutItem(const std::string& caption);
    // The reference-line mode of the four radio items and buttons.
    TReferenceLineMode ReferenceLineMode() const;
    // "Sincronização automatica das séries" checked.
    bool AutoSeriesSync() const;
    // "Exibir rótulos" and its button.
    bool ShowLabelsChecked() const;
    void SetShowLabelsChecked(bool checked);
    // The "Cine" button and "Iniciar".
    void SetCineButtonDown(bool down);
    // "Lista de imagens" and its button lose their check.
    void UncheckImageList();
    // Checks the stack-order item of the tag (0 "Número da imagem" .. 4).
    void CheckStackOrder(int tag);
    // The stack order last chosen (FStackOrder).
    int StackOrder() const { return stackOrder_; }
    // The active window's layout takes the synchronisation mode of the menus.
    void ApplySeriesSyncMode();
    // One step of the 100 ms timer (also called by tests).
    void Timer1Timer();
    QToolBar* Toolbar() const;
    // Where the auto-hidden toolbar was last shown: 0 never, 1 top, 4 bottom.
    int ToolbarEdge() const { return toolbarEdge_; }

private:
    struct TWidgets;

    TForm1& form_;
    std::unique_ptr<TWidgets> w_;
    int stackOrder_ = 0;
    int toolbarEdge_ = 0;
};

} // namespace vistrel
