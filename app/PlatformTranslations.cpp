/*
 * Finds Qt's Portuguese catalogue in a list of folders, tried in order, and hands the installed
 * translator to the caller, who owns it.
 */
#include "app/PlatformTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace vistrel {

QStringList QtTranslationFolders() {
    return {QCoreApplication::applicationDirPath(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

std::unique_ptr<QTranslator> InstallQtTranslations(const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString file = QDir(folder).filePath(QString::fromLatin1(QtPortugueseCatalogue));
        // An empty folder is refused because QDir would take it as the working directory.
        if (folder.isEmpty() || !QFileInfo(file).isFile()) continue;
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(file) || !QCoreApplication::installTranslator(translator.get())) continue;
        return translator;
    }
    return nullptr;
}

} // namespace vistrel
