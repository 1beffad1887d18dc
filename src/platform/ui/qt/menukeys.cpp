#include "platform/ui/qt/menukeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <map>

namespace ui::qt {

namespace {

bool Chooses(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space: case Qt::Key_Select:
        return true;
    default: {
        const QString text = key->text();
        return !text.isEmpty() && text.at(0).isPrint();
    }
    }
}

// Seen where the window system hands keys to the windows, before a menu
// takes them. X repeats a held key as a release and a press of the same
// moment; Qt marks such a pair only when it sees both at once, which a
// busy program often does not, so the moments are compared here too.
class HeldKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWindowType())
            return false;
        if (event->type() == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            released_[key->nativeScanCode()] = key->timestamp();
            return false;
        }
        if (event->type() != QEvent::KeyPress || !qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto last = released_.find(key->nativeScanCode());
        const bool repeat = key->isAutoRepeat() || (last != released_.end() && last->second == key->timestamp());
        return repeat && Chooses(key);
    }

private:
    std::map<quint32, quint64> released_;   // a key's last release, by its scan code
};

}  // namespace

void KeepHeldKeysFromChoosing(QObject *owner)
{
    QCoreApplication::instance()->installEventFilter(new HeldKeys(owner));
}

}  // namespace ui::qt
