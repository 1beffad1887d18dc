#include "platform/ui/qt/handback.h"

#include "platform/ui/qt/wm.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ui::qt {

namespace {

// A window the user works in, not a menu, tool tip or splash.
bool TakesKeyboard(const QWidget *w)
{
    if (!w || !w->isWindow())
        return false;
    switch (w->windowType()) {
    case Qt::Window: case Qt::Dialog: case Qt::Sheet: case Qt::Tool:
        return true;
    default:
        return false;
    }
}

bool Shown(const QWidget *w)
{
    return TakesKeyboard(w) && w->isVisible() && !(w->windowState() & Qt::WindowMinimized);
}

}  // namespace

KeyboardHandBack::KeyboardHandBack(Preferred preferred) : preferred_(std::move(preferred))
{
    qApp->installEventFilter(this);
}

KeyboardHandBack::~KeyboardHandBack()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

// The preferred window, else the nearest shown owner (parent or transient
// parent), else an open modal dialog, else a shown main window.
QWidget *KeyboardHandBack::Heir(QWidget *closing) const
{
    if (preferred_)
        if (QWidget *to = preferred_(closing); to && to != closing && Shown(to))
            return to;
    for (QWidget *owner = closing->parentWidget(); owner; owner = owner->parentWidget())
        if (Shown(owner->window()))
            return owner->window();
    const QWindow *handle = closing->windowHandle();
    const QWindow *transient = handle ? handle->transientParent() : nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (transient && w->windowHandle() == transient && Shown(w))
            return w;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != closing && Shown(modal))
        return modal;
    for (QWidget *w : windows)
        if (w != closing && w->windowType() == Qt::Window && Shown(w))
            return w;
    return nullptr;
}

bool KeyboardHandBack::eventFilter(QObject *watched, QEvent *event)
{
    // The receiver first: events other threads post go to the view's own
    // object, and what they carry is only the view's to read.
    // (a spontaneous hide is the window manager's, as for a minimised window)
    if (!watched->isWidgetType() || event->type() != QEvent::Hide || event->spontaneous())
        return false;
    auto *closing = static_cast<QWidget *>(watched);
    if (!TakesKeyboard(closing))
        return false;
    // it had the keyboard as Qt knows it, or the X server has given it to
    // no window now that this one is unmapped
    if (QApplication::activeWindow() != closing && !KeyboardOnNoWindow())
        return false;
    if (QWidget *to = Heir(closing)) {
        to->raise();
        to->activateWindow();
    }
    return false;
}

}  // namespace ui::qt
