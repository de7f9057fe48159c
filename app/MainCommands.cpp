#include "app/MainCommands.h"

namespace vistrel {

struct TMainCommands::TWidgets {
    QMenu* LutMenu = nullptr;
    QToolBar* Toolbar = nullptr;
};

TMainCommands::TMainCommands(TForm1& form) : form_(form), w_(std::make_unique<TWidgets>()) {}

TMainCommands::~TMainCommands() = default;

void TMainCommands::Build() {}

QMenu* TMainCommands::LutMenu() const { return w_->LutMenu; }
void TMainCommands::ClearLutMenu() {}
void TMainCommands::AddLutItem(const std::string& /*caption*/) {}
TReferenceLineMode TMainCommands::ReferenceLineMode() const { return rlmHide; }
bool TMainCommands::AutoSeriesSync() const { return false; }
bool TMainCommands::ShowLabelsChecked() const { return true; }
void TMainCommands::SetShowLabelsChecked(bool /*checked*/) {}
void TMainCommands::SetCineButtonDown(bool /*down*/) {}
void TMainCommands::UncheckImageList() {}
void TMainCommands::CheckStackOrder(int tag) { stackOrder_ = tag; }
void TMainCommands::ApplySeriesSyncMode() {}
void TMainCommands::Timer1Timer() {}
QToolBar* TMainCommands::Toolbar() const { return w_->Toolbar; }

} // namespace vistrel
