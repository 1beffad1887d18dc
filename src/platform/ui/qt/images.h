#pragma once
// The program's pictures, drawn in code: the tree images by index and the
// toolbar and picture images by name.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ui::qt {

// Tree image-list index 1..8: 1 service parameter, 2 parameter, 3 changed
// parameter, 4 changed service parameter, 5 group, 6 device offline,
// 7 identity / file row (read only), 8 device connected. Null otherwise.
QIcon TreeImage(int index);

// Image by name, matched on words in it: "open", "save", "disconnect",
// "connect", "write", "reload", "print", "active", "blink"/"busy", "search".
// An unknown name gets a plain tile with its first letter.
QIcon NamedImage(const QString &name);
QPixmap NamedPixmap(const QString &name, int size);

}  // namespace ui::qt
