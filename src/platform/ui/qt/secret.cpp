#include "platform/ui/qt/secret.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace ui::qt {

std::string SecretUtf8(const QString &text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()) * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void WipeLineEdit(QLineEdit *edit)
{
    // The length is read in a statement of its own: a copy of the text
    // alive during the overwrite would share its buffer and make the edit
    // write into a new one, freeing the old one unwiped.
    const qsizetype length = edit->text().size();
    if (length > 0) {
        // removing the selection keeps the buffer, inserting fills it anew
        edit->selectAll();
        edit->insert(QString(length, QChar(u' ')));
    }
    edit->setText(QString());   // also forgets the undo history
    if (edit->hasFocus())
        QGuiApplication::inputMethod()->reset();
}

}  // namespace ui::qt
