// Where the keyboard goes: the control a window shown for the user starts
// with, the window a closing one hands the keyboard back to, and how the
// model's choice of focus and the user's meet.
#include "platform/ui/qt/view.h"

#include <QApplication>
#include <QFocusEvent>

namespace ui::qt {

namespace {

bool TakesInput(QWidget *w, int panel, int control, int kind)
{
    if (!w || !w->isEnabled() || !w->isVisibleTo(w->window()) || !(w->focusPolicy() & Qt::TabFocus))
        return false;
    switch (kind) {
    case CTRL_TEXT_MSG: case CTRL_PICTURE: case CTRL_DECORATION: case CTRL_CANVAS: case CTRL_TAB:
        return false;
    default:
        return CtrlAttrInt(panel, control, ATTR_CTRL_MODE, VAL_HOT) != VAL_INDICATOR;
    }
}

}  // namespace

// The control a window shown for the user starts with: its first input
// (on a tab control, the shown page's), else its Enter button, else its
// first button.
QWidget *ViewImpl::FirstInput(int panel, QWidget **button)
{
    for (int id : ui::PanelControls(panel)) {
        auto it = ctrls_.find({panel, id});
        if (it == ctrls_.end())
            continue;
        CtrlView &cv = it->second;
        if (cv.kind == CTRL_TAB) {
            int page = 0;
            EasyTab_GetAttribute(panel, id, ATTR_EASY_TAB_ACTIVE_PANEL, &page);
            if (QWidget *input = page > 0 ? FirstInput(page, button) : nullptr)
                return input;
            continue;
        }
        if (!TakesInput(cv.widget, panel, id, cv.kind))
            continue;
        if (cv.kind != CTRL_COMMAND_BUTTON)
            return cv.widget;
        if (!*button || CtrlAttrInt(panel, id, ATTR_SHORTCUT_KEY, 0) == VAL_ENTER_VKEY)
            *button = cv.widget;
    }
    return nullptr;
}

// A window shown for the user takes the keyboard, in its first input.
void ViewImpl::TakeKeyboard(PanelView &pv)
{
    QWidget *w = pv.widget;
    if (!w || !w->isWindow())
        return;
    int h = pv.handle;
    QWidget *target = nullptr;
    int active = GetActiveCtrl(h);
    if (auto c = ctrls_.find({h, active}); active > 0 && c != ctrls_.end() &&
                                           TakesInput(c->second.widget, h, active, c->second.kind))
        target = c->second.widget;
    QWidget *button = nullptr;
    if (!target)
        target = FirstInput(h, &button);
    if (!target)
        target = button;
    w->raise();
    w->activateWindow();
    if (!target)
        return;
    target->setFocus(Qt::ActiveWindowFocusReason);
    const int panel = target->property("vt_panel").toInt(), control = target->property("vt_ctrl").toInt();
    ownFocus_ = {panel, control};
    ownFocusSeen_ = seenFocus_;
    // the program may choose a field after the show before this is taken over
    if (panel > 0 && control > 0 && (GetActivePanel() != panel || GetActiveCtrl(panel) != control))
        ui::PostShownFocus(panel, control, seenFocus_);
}

// A panel's window closing with the keyboard hands it to the one it had it
// from; the hand-back (handback.h) falls back on its owner.
QWidget *ViewImpl::ReturnTarget(const QWidget *closing) const
{
    for (const auto &[h, pv] : panels_)
        if (pv.widget == closing)
            return pv.returnFocus;
    return nullptr;
}

// A focus event of a control: a click, Tab or access key is the user's
// choice; any other focus (a window's activation, a closed menu) follows
// what the view set.
void ViewImpl::FocusEntered(int panel, int control, Qt::FocusReason reason)
{
    if (syncing_ || (GetActivePanel() == panel && GetActiveCtrl(panel) == control))
        return;
    switch (reason) {
    case Qt::MouseFocusReason: case Qt::TabFocusReason: case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        ui::PostFocus(panel, control);
        break;
    default:
        ui::PostShownFocus(panel, control,
                           ownFocus_ == std::pair(panel, control) ? ownFocusSeen_ : seenFocus_);
    }
}

// The model's active panel and control get the keyboard.
void ViewImpl::FollowModelFocus(PanelView &pv, bool visible)
{
    QWidget *w = pv.widget;
    int h = pv.handle;
    // (a dialog open over it keeps the keyboard)
    if (visible && GetActivePanel() == h && w->isWindow() && !w->isActiveWindow() &&
        !QApplication::activeModalWidget()) {
        w->raise();
        w->activateWindow();
    }
    int active = GetActiveCtrl(h);
    if (visible && active > 0)
        if (auto c = ctrls_.find({h, active}); c != ctrls_.end() && c->second.widget &&
                                               !c->second.widget->hasFocus() && GetActivePanel() == h) {
            c->second.widget->setFocus(Qt::OtherFocusReason);
            ownFocus_ = {h, active};
            ownFocusSeen_ = seenFocus_;
        }
}

}  // namespace ui::qt
