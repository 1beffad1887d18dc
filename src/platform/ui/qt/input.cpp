// The user's input to the controls, translated into model events: keys,
// right clicks, focus and typing.
#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/secret.h"
#include "platform/ui/qt/view.h"
#include "platform/util/textcodec.h"
#include "platform/util/wipe.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>

namespace ui::qt {

namespace {

bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End:
    case Qt::Key_Tab: case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

}  // namespace

int KeyCode(const QKeyEvent *event)
{
    int mods = 0;
    Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::ShiftModifier)
        mods |= VAL_SHIFT_MODIFIER;
    if (m & Qt::ControlModifier)
        mods |= VAL_MENUKEY_MODIFIER;
    if (m & Qt::AltModifier)
        mods |= VAL_ALT_MODIFIER;
    switch (event->key()) {
    case Qt::Key_Backspace: return VAL_BACKSPACE_VKEY | mods;
    case Qt::Key_Delete: return VAL_FWD_DELETE_VKEY | mods;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VAL_TAB_VKEY | mods;
    case Qt::Key_Return: case Qt::Key_Enter: return VAL_ENTER_VKEY | mods;
    case Qt::Key_Escape: return VAL_ESC_VKEY | mods;
    case Qt::Key_Up: return VAL_UP_ARROW_VKEY | mods;
    case Qt::Key_Down: return VAL_DOWN_ARROW_VKEY | mods;
    case Qt::Key_Left: return VAL_LEFT_ARROW_VKEY | mods;
    case Qt::Key_Right: return VAL_RIGHT_ARROW_VKEY | mods;
    default: break;
    }
    int ch = 0;
    QString text = event->text();
    bool chord = m & (Qt::ControlModifier | Qt::AltModifier);
    if (!chord && !text.isEmpty() && text[0].unicode() >= 32 && text[0].unicode() < 256) {
        ch = text[0].unicode();
    } else if (event->key() >= 0x20 && event->key() < 0x7F) {
        // a chord's text is a control character: take the key itself
        ch = event->key();
        if (ch >= 'A' && ch <= 'Z' && !(m & Qt::ShiftModifier))
            ch = ch - 'A' + 'a';
    }
    return ch ? (ch | mods) : 0;
}

bool ViewImpl::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || (event->type() != QEvent::FocusIn && event->type() != QEvent::KeyPress &&
               event->type() != QEvent::MouseButtonPress && event->type() != QEvent::ContextMenu))
        return QObject::eventFilter(watched, event);
    int panel = w->property("vt_panel").toInt();
    int control = w->property("vt_ctrl").toInt();
    auto it = ctrls_.find({panel, control});
    if (it == ctrls_.end())
        return false;
    int kind = it->second.kind;
    if (event->type() == QEvent::ContextMenu) {
        // a tree's menu comes by its own keys (below), at its selected row
        return kind == CTRL_TREE && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // trees report their right clicks with the row under the mouse
        if (mouse->button() != Qt::RightButton || kind == CTRL_TREE || !it->second.widget)
            return false;
        QWidget *panelWidget = it->second.widget->parentWidget();
        QPoint at = panelWidget ? panelWidget->mapFromGlobal(mouse->globalPosition().toPoint()) : QPoint();
        if (kind == CTRL_LIST) {
            auto *l = static_cast<QListWidget *>(it->second.widget.data());
            ui::PostClick(panel, control, EVENT_RIGHT_CLICK, l->row(l->itemAt(l->viewport()->mapFromGlobal(
                                                                  mouse->globalPosition().toPoint()))),
                          0);
        } else {
            ui::PostCtrlEvent(panel, control, EVENT_RIGHT_CLICK, at.y(), at.x());
        }
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        FocusEntered(panel, control, static_cast<QFocusEvent *>(event)->reason());
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    if (kind == CTRL_TREE && (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 &&
                                                              key->modifiers() == Qt::ShiftModifier))) {
        OpenTreeMenu(panel, control);
        return true;
    }
    int code = KeyCode(key);
    if (!code || kind == CTRL_NUMERIC || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
        return false;
    bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    switch (kind) {
    case CTRL_STRING:
    case CTRL_PASSWORD: {
        // the typing is in the model already: Enter acts on it at once
        if (enter) {
            ui::PostKeystroke(panel, control, code);
            return true;
        }
        if (key->key() == Qt::Key_Escape || (chord && kind != CTRL_PASSWORD)) {
            ui::PostKeystroke(panel, control, code);
            return key->key() == Qt::Key_Escape;
        }
        return false;   // typed here, taken over when done
    }
    case CTRL_TEXT_BOX:
        if (key->key() == Qt::Key_Escape) {
            ui::PostKeystroke(panel, control, code);
            return true;
        }
        // in a dialog Ctrl+Enter accepts it; Enter stays a new line
        if (enter && (key->modifiers() & Qt::ControlModifier) && AcceptDialog(panel))
            return true;
        // an Alt chord that no access key took is not typed
        if (key->modifiers() & Qt::AltModifier) {
            ui::PostKeystroke(panel, control, code);
            return true;
        }
        return false;
    case CTRL_TREE:
    case CTRL_LIST:
    case CTRL_RING:
        if (IsNavigationKey(key->key()) || (key->key() == Qt::Key_Space && kind != CTRL_RING))
            return false;
        ui::PostKeystroke(panel, control, code);
        return true;
    case CTRL_COMMAND_BUTTON:
    case CTRL_TOGGLE_BUTTON:
    case CTRL_CHECK_BOX:
        if (key->key() == Qt::Key_Space)
            return false;
        ui::PostKeystroke(panel, control, code);
        return true;
    default:
        ui::PostKeystroke(panel, control, code);
        return true;
    }
}

void ViewImpl::PostTyped(int panel, int control, const QString &typed)
{
    auto it = ctrls_.find({panel, control});
    if (syncing_ || it == ctrls_.end())
        return;
    CtrlView &cv = it->second;
    if (cv.kind == CTRL_PASSWORD) {
        // the model's copy is the only one kept
        std::string secret = SecretUtf8(typed);
        cv.pending.push_back(std::string(secret.size(), '*'));
        ui::PostTyping(panel, control, secret);
        WipeString(secret);
        return;
    }
    std::string text = typed.toStdString();
    std::string stored;
    // a text read as Windows-1252 goes back in it, so its file keeps one code page
    if (cv.legacyText && platform::Utf8ToWindows1252(text, &stored))
        text = stored;
    cv.pending.push_back(text);
    cv.shownText = text;
    ui::PostTyping(panel, control, text);
}

// The Menu key and Shift+F10 on a tree are a right click on its selected
// row: the same menu, if it has one, opened at that row.
void ViewImpl::OpenTreeMenu(int panel, int control)
{
    auto it = ctrls_.find({panel, control});
    auto *t = it == ctrls_.end() ? nullptr : qobject_cast<QTreeWidget *>(it->second.widget.data());
    if (!t)
        return;
    QTreeWidgetItem *row = t->currentItem();
    QPoint at(0, 0);
    if (row) {
        t->scrollToItem(row);
        at = t->visualItemRect(row).bottomLeft() + QPoint(t->columnViewportPosition(0) + 20, 0);
    }
    menuAt_ = t->viewport()->mapToGlobal(at);
    ui::PostClick(panel, control, EVENT_RIGHT_CLICK, row ? row->data(0, kIndexRole).toInt() : -1, 0);
}

// A dialog is accepted by its Enter button, else by its first button, as
// Enter would in a dialog without a multi-line text; false when the panel
// is no dialog or has no such button.
bool ViewImpl::AcceptDialog(int panel)
{
    auto pv = panels_.find(panel);
    if (pv == panels_.end() || pv->second.role != PanelView::Role::Child)
        return false;
    int first = 0, enter = 0;
    for (int id : ui::PanelControls(panel)) {
        auto c = ctrls_.find({panel, id});
        if (c == ctrls_.end() || c->second.kind != CTRL_COMMAND_BUTTON || !c->second.widget ||
            !c->second.widget->isEnabled() || !c->second.widget->isVisibleTo(pv->second.widget))
            continue;
        if (!first)
            first = id;
        if (!enter && CtrlAttrInt(panel, id, ATTR_SHORTCUT_KEY, 0) == VAL_ENTER_VKEY)
            enter = id;
    }
    const int accept = enter ? enter : first;
    if (!accept)
        return false;
    ui::PostCommit(panel, accept);
    return true;
}

}  // namespace ui::qt
