/*
 * Converts texts between the 8-bit file encoding, UTF-8 and QString, and sets up the application
 * font. File texts take the way through UTF-8 in both directions, so the code table is applied in
 * one place.
 */
#include "dicom/view/qt/QtText.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>

#include "dicom/view/ViewText.h"
#include "platform/graphics/Fonts.h"

namespace vistrel {

QString FileTextToQString(std::string_view fileText) { return UiTextToQString(FileTextToUtf8(fileText)); }

// The length is passed along because a string_view need not end in a zero byte.
QString UiTextToQString(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

std::string QStringToFileText(const QString& text) { return Utf8ToFileText(QStringToUtf8(text)); }

std::string QStringToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QString FileTextToQCaption(std::string_view fileText) { return UiTextToQString(FileTextToCaption(fileText)); }

void SetFileTextLabel(QLabel& label, std::string_view fileText) {
    // Qt's default format guesses, and would render a text such as <b>x</b> as markup.
    label.setTextFormat(Qt::PlainText);
    label.setText(FileTextToQString(fileText));
}

// Needs an existing QApplication. Each style is registered on its own and a missing one is
// skipped; the first face that loads names the family.
bool InstallApplicationFont() {
    QString family;
    for (TFontStyles style : {TFontStyles(0), TFontStyles(fsBold), TFontStyles(fsItalic),
                              TFontStyles(fsBold | fsItalic)}) {
        std::string path;
        try {
            path = FindFontFile(style);
        } catch (const EFontError&) {
            continue;
        }
        int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
        if (id >= 0 && family.isEmpty()) {
            QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) family = families.front();
        }
    }
    if (family.isEmpty()) return false;
    QFont font(family);
    font.setPointSize(8);
    QApplication::setFont(font);
    return true;
}

} // namespace vistrel
