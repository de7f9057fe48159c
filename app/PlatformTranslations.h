#pragma once
// Qt's own texts in Portuguese: the buttons of the message boxes ("Sim", "Não",
// "Cancelar"), the file dialogs and the other platform texts, from Qt's translation
// catalogue qtbase_pt_BR.qm. The program's own texts are not translated.
#include <memory>

#include <QString>
#include <QStringList>

class QTranslator;

namespace vistrel {

inline constexpr const char* QtPortugueseCatalogue = "qtbase_pt_BR.qm";

// The folders looked in, in order: the program's own folder (the disc carries the
// catalogue beside the program), then Qt's translations folder.
QStringList QtTranslationFolders();

// Loads the catalogue from the first folder that holds one and installs it in the
// application; nullptr (Qt's English texts stay) when none loads. The translator stays
// installed while it lives.
std::unique_ptr<QTranslator> InstallQtTranslations(const QStringList& folders = QtTranslationFolders());

} // namespace vistrel
