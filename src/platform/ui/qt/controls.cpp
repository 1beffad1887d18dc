/*
 * Gives the numeric field and the tree cells behaviour of their own. A NumericBox sends each key
 * and each arrow step to the model as a keystroke, then queues a deferred refresh that runs twice
 * and calls the view's RefreshNumeric for that panel and control. ShowModel displays the model's
 * typing in progress, else its formatted value. The only shared state is g_refreshView, set by
 * every box's constructor and cleared by ForgetNumericRefresh. SpillingCells paints a cell's text
 * across the empty cells to its right.
 */
#include "platform/ui/qt/controls.h"

#include "platform/ui/qt/view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTreeView>
#include <QLineEdit>

#include <cstdint>

namespace ui::qt {

namespace {

// The last view that built a NumericBox; queued refreshes go to it, and do nothing once
// ForgetNumericRefresh has cleared it.
ViewImpl *g_refreshView = nullptr;

// The view's address travels in the deferred call's data: panel, control and
// the round packed into the pointer, so that nothing is allocated that a
// reset of the model could leave behind.
void *PackRefresh(int panel, int control, int round)
{
    // Bits 17 and up hold the panel, bits 1 to 16 the control, and bit 0 the round; each handle
    // keeps only its low 16 bits. Panel 3, control 5, round 0 gives (3<<17)|(5<<1) = 393226.
    auto v = (static_cast<std::uintptr_t>(panel & 0xFFFF) << 17) |
             (static_cast<std::uintptr_t>(control & 0xFFFF) << 1) | static_cast<std::uintptr_t>(round & 1);
    return reinterpret_cast<void *>(v);
}

void RefreshLater(void *data)
{
    auto v = reinterpret_cast<std::uintptr_t>(data);
    // This reverses PackRefresh: 393226 gives back panel 3, control 5, round 0.
    int panel = static_cast<int>((v >> 17) & 0xFFFF);
    int control = static_cast<int>((v >> 1) & 0xFFFF);
    int round = static_cast<int>(v & 1);
    if (!g_refreshView)
        return;
    g_refreshView->RefreshNumeric(panel, control);
    // once more: a callback may have faked a keystroke that comes after us
    if (round == 0)
        PostDeferredCall(RefreshLater, PackRefresh(panel, control, 1));
}

}  // namespace

void ForgetNumericRefresh(ViewImpl *view)
{
    if (g_refreshView == view)
        g_refreshView = nullptr;
}

NumericBox::NumericBox(ViewImpl *view, int panel, int control, QWidget *parent)
    : QAbstractSpinBox(parent), view_(view), panel_(panel), control_(control)
{
    g_refreshView = view;
    lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setKeyboardTracking(false);
}

void NumericBox::ShowModel()
{
    std::string typing = ui::NumericTyping(panel_, control_);
    QString text;
    if (!typing.empty()) {
        text = QString::fromStdString(typing);
    } else {
        int type = VAL_INTEGER, precision = 0;
        GetCtrlAttribute(panel_, control_, ATTR_DATA_TYPE, &type);
        GetCtrlAttribute(panel_, control_, ATTR_PRECISION, &precision);
        double v = 0;
        GetCtrlVal(panel_, control_, &v);
        // Doubles get `precision` decimals, with a negative precision counting as 0; other types
        // are cut to a whole number by the cast, so 2.7 shows as 2.
        text = type == VAL_DOUBLE ? QString::number(v, 'f', std::max(0, precision))
                                  : QString::number(static_cast<long long>(v));
    }
    // Rewriting only on change leaves the cursor of an unchanged field where it is; end(false)
    // puts the cursor at the end with nothing selected.
    if (lineEdit()->text() != text) {
        lineEdit()->setText(text);
        lineEdit()->end(false);
    }
    // Ctrl+A: the whole field shows selected until the next key replaces it
    if (ui::NumericTypingSelected(panel_, control_)) {
        if (lineEdit()->selectedText() != text)
            lineEdit()->selectAll();
    } else if (lineEdit()->hasSelectedText()) {
        lineEdit()->end(false);
    }
}

void NumericBox::PostKey(int code)
{
    ui::PostKeystroke(panel_, control_, code);
    PostDeferredCall(RefreshLater, PackRefresh(panel_, control_, 0));
}

void NumericBox::keyPressEvent(QKeyEvent *event)
{
    int code = KeyCode(event);
    // Keys with no model code, and Tab and Backtab, go to the spin box, so focus moves as usual.
    if (!code || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    // the model does the typing; the field shows what it took
    PostKey(code);
    event->accept();
}

void NumericBox::stepBy(int steps)
{
    // One arrow keystroke is posted per step, each with its own refresh: steps = -3 posts three
    // down arrows.
    for (int i = 0; i < std::abs(steps); ++i)
        PostKey(steps > 0 ? VAL_UP_ARROW_VKEY : VAL_DOWN_ARROW_VKEY);
}

QAbstractSpinBox::StepEnabled NumericBox::stepEnabled() const
{
    int mode = VAL_HOT, dimmed = 0;
    GetCtrlAttribute(panel_, control_, ATTR_CTRL_MODE, &mode);
    GetCtrlAttribute(panel_, control_, ATTR_DIMMED, &dimmed);
    // The spin box then shows both arrows disabled.
    if (mode == VAL_INDICATOR || dimmed)
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

void SpillingCells::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    auto *tree = qobject_cast<const QTreeView *>(option.widget);
    auto textAt = [&](int column) { return index.siblingAtColumn(column).data(Qt::DisplayRole).toString(); };
    const int columns = index.model()->columnCount(index.parent());
    // the cell whose text may run on: this one, or the nearest filled one to
    // its left (the name column, with the tree's lines, never runs on)
    int owner = index.column();
    // With text in column 1 and columns 2 and 3 empty, painting column 3 walks owner back to 1 and
    // last forward to 3.
    while (owner > 1 && textAt(owner).isEmpty())
        --owner;
    int last = owner;
    while (last + 1 < columns && textAt(last + 1).isEmpty())
        ++last;
    // Column 0, an empty row, or text with no empty cell after it is drawn normally.
    if (!tree || owner < 1 || textAt(owner).isEmpty() || last == owner) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QModelIndex ownerIndex = index.siblingAtColumn(owner);
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    // Only the cell's own background and selection are drawn here; the text comes from the owner.
    cell.text.clear();
    QStyle *style = tree->style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, tree);

    QStyleOptionViewItem text(option);
    initStyleOption(&text, ownerIndex);
    const int left = tree->columnViewportPosition(owner);
    const int right = tree->columnViewportPosition(last) + tree->columnWidth(last);
    // The text box spans the owner's columns to the last empty one, and the clip keeps each cell
    // to its own slice of it.
    text.rect = QRect(left, option.rect.top(), right - left, option.rect.height());
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &text, tree);
    const QString shown = text.fontMetrics.elidedText(text.text, Qt::ElideRight, room.width());
    QColor colour = (option.state & QStyle::State_Selected)
                        ? option.palette.color(QPalette::HighlightedText)
                        : text.palette.color(QPalette::Text);
    // A selected row uses the highlight text colour; otherwise the owner's foreground, if it has
    // one, replaces the palette's.
    if (!(option.state & QStyle::State_Selected))
        if (const QVariant fg = ownerIndex.data(Qt::ForegroundRole); fg.canConvert<QBrush>())
            colour = fg.value<QBrush>().color();
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(text.font);
    painter->setPen(colour);
    painter->drawText(room, static_cast<int>(text.displayAlignment), shown);
    painter->restore();
}

}  // namespace ui::qt
