#pragma once
// A password field's text in the view: taken over without copies that
// outlive it, and wiped out of the line edit before the edit lets it go.
#include <QLineEdit>
#include <QString>

#include <string>

namespace ui::qt {

// The text as UTF-8, written straight into the string: no intermediate
// buffer (toStdString's byte array) is left behind in freed memory. The
// caller wipes the string when done with it.
std::string SecretUtf8(const QString &text);

// Overwrites the edit's own text where it lies, then empties the edit, its
// undo history and the input method's state. Call it with the edit's
// signals of no concern (the text typed over it is not the user's).
void WipeLineEdit(QLineEdit *edit);

}  // namespace ui::qt
