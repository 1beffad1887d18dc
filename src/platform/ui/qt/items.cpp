// The items of trees, lists and rings: rebuilt when the list changes,
// updated in place when single items do.
#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/images.h"
#include "platform/ui/qt/view.h"

#include <QComboBox>
#include <QListWidget>
#include <QScrollBar>

#include <algorithm>

namespace ui::qt {

namespace {

// Column 0 takes the label, with its colour escape split off, and cells[k] goes to column k+1.
// Cells beyond the column count are ignored, and a missing cell leaves blank text in its column's
// colour. A negative colour means none, so a cell's own colour wins, then the column's, then the
// default brush.
void FillTreeItem(QTreeWidgetItem *it, const ItemSnapshot &s, const std::vector<ColumnSnapshot> &columns,
                  bool checkMode, bool tipsOn)
{
    LabelParts label = ui::SplitColourEscape(s.label);
    it->setText(0, Q(label.text));
    // A label without a colour escape (colour -1) takes the first column's colour; with no columns
    // at all it falls back to the default brush.
    int c0 = label.colour >= 0 ? label.colour : (columns.empty() ? -1 : columns[0].textColour);
    it->setForeground(0, c0 >= 0 ? QBrush(Rgb(c0)) : QBrush());
    int n = static_cast<int>(columns.size());
    for (int col = 1; col < n; ++col) {
        const CellSnapshot *cell = col - 1 < static_cast<int>(s.cells.size()) ? &s.cells[col - 1] : nullptr;
        it->setText(col, cell ? Q(cell->text) : QString());
        int fg = cell && cell->textColour >= 0 ? cell->textColour : columns[col].textColour;
        it->setForeground(col, fg >= 0 ? QBrush(Rgb(fg)) : QBrush());
        it->setBackground(col, cell && cell->backColour >= 0 ? QBrush(Rgb(cell->backColour)) : QBrush());
    }
    QFont f = it->font(0);
    // The font is replaced only when the weight differs. It is then set on every column, and on at
    // least column 0, so the whole row is bold or plain together.
    if (f.bold() != s.bold) {
        f.setBold(s.bold);
        for (int col = 0; col < std::max(1, n); ++col)
            it->setFont(col, f);
    }
    // Tips are written even when off, as empty strings, so an update clears any tip left from
    // before.
    QString tip = tipsOn ? Q(s.toolTip) : QString();
    for (int col = 0; col < std::max(1, n); ++col)
        it->setToolTip(col, tip);
    bool expanded = !s.collapsed;
    // expandedImage is used only when the row is expanded and the image is non-negative; otherwise
    // collapsedImage is used. TreeImage returns a null icon outside 1 to 8, so an index of -1
    // leaves the row without an icon.
    int image = expanded && s.expandedImage >= 0 ? s.expandedImage : s.collapsedImage;
    it->setIcon(0, TreeImage(image));
    if (checkMode) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(0, s.checked ? Qt::Checked : Qt::Unchecked);
    }
}

}  // namespace

// syncing_ is saved and set for the whole rebuild so that changes made here are not posted back as
// user input; PostTyped, for one, returns early while it is set. It is restored rather than
// cleared, so a call nested inside another sync keeps the outer state.
void ViewImpl::RebuildItems(CtrlView &cv)
{
    QWidget *w = cv.widget;
    if (!w)
        return;
    bool was = syncing_;
    syncing_ = true;
    int p = cv.panel, id = cv.id;
    bool checkMode = CtrlAttrInt(p, id, ATTR_CHECK_MODE, 0) != 0;
    if (cv.kind == CTRL_TREE) {
        auto *t = static_cast<QTreeWidget *>(w);
        ItemsSnapshot snap = ui::Items(p, id);
        bool tipsOn = CtrlAttrInt(p, id, ATTR_TOOLTIP_ENABLED, 1) != 0;
        // The scroll position is read before clear() and written back after the refill, so a
        // rebuild does not jump the view. Repaints are suspended and signals blocked so clearing
        // and refilling emit no selection changes.
        int scroll = t->verticalScrollBar()->value();
        t->setUpdatesEnabled(false);
        QSignalBlocker block(t);
        t->clear();
        // cv.items is rebuilt alongside the tree: entry i is the row for snapshot item i, and
        // kIndexRole on that row holds i so a row leads back to its item.
        cv.items.clear();
        // At least one column is kept even when the snapshot has none, so the labels in column 0
        // still show.
        int ncols = std::max<int>(1, static_cast<int>(snap.columns.size()));
        t->setColumnCount(ncols);
        QStringList headers;
        for (const ColumnSnapshot &c : snap.columns)
            headers << Q(c.header);
        t->setHeaderLabels(headers);
        QVariantList widths;
        for (int c = 0; c < static_cast<int>(snap.columns.size()); ++c) {
            t->setColumnWidth(c, snap.columns[c].width);
            t->setColumnHidden(c, !snap.columns[c].visible);
            widths << snap.columns[c].width;
        }
        t->setProperty("vt_column_widths", widths);
        FitLastColumn(t);
        cv.items.resize(snap.items.size());
        QList<QTreeWidgetItem *> tops;
        for (size_t i = 0; i < snap.items.size(); ++i) {
            const ItemSnapshot &s = snap.items[i];
            auto *item = new QTreeWidgetItem();
            item->setData(0, kIndexRole, static_cast<int>(i));
            FillTreeItem(item, s, snap.columns, checkMode, tipsOn);
            cv.items[i] = item;
            // A child is attached only when its parent comes earlier in the list. A negative, self
            // or later parent makes the item top-level: with A (parent -1), B (parent 0) and C
            // (parent 5), B goes under A and C is top-level.
            if (s.parent >= 0 && s.parent < static_cast<int>(i))
                cv.items[s.parent]->addChild(item);
            else
                tops << item;
        }
        // The top-level rows go in with one call. Expansion is applied afterwards, once every row
        // is in the tree, and only to rows that have children.
        t->addTopLevelItems(tops);
        for (size_t i = 0; i < snap.items.size(); ++i)
            if (cv.items[i]->childCount() > 0)
                cv.items[i]->setExpanded(!snap.items[i].collapsed);
        // An active index outside the items sets no current row here; clear() has already removed
        // the old one.
        if (snap.active >= 0 && snap.active < static_cast<int>(cv.items.size()))
            t->setCurrentItem(cv.items[snap.active]);
        t->verticalScrollBar()->setValue(scroll);
        t->setUpdatesEnabled(true);
    } else if (cv.kind == CTRL_LIST || cv.kind == CTRL_RING) {
        ItemsSnapshot snap = ui::Items(p, id);
        if (cv.kind == CTRL_RING) {
            auto *r = static_cast<QComboBox *>(w);
            QSignalBlocker block(r);
            r->clear();
            for (const ItemSnapshot &s : snap.items)
                r->addItem(Q(ui::SplitColourEscape(s.label).text));
            // Rings and lists pass the active index straight to Qt, where -1 selects nothing. A
            // ring drops the label colour, while a list item applies it.
            r->setCurrentIndex(snap.active);
        } else {
            auto *l = static_cast<QListWidget *>(w);
            QSignalBlocker block(l);
            l->setUpdatesEnabled(false);
            l->clear();
            for (const ItemSnapshot &s : snap.items) {
                LabelParts label = ui::SplitColourEscape(s.label);
                auto *item = new QListWidgetItem(Q(label.text), l);
                if (label.colour >= 0)
                    item->setForeground(Rgb(label.colour));
                if (checkMode) {
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(s.checked ? Qt::Checked : Qt::Unchecked);
                }
            }
            l->setCurrentRow(snap.active);
            l->setUpdatesEnabled(true);
        }
    } else if (cv.kind == CTRL_TAB) {
        SyncTabPages(cv);
    }
    syncing_ = was;
}

// Only trees are updated in place; other kinds are rebuilt. A tree whose item count changed is
// rebuilt too, because cv.items maps rows by position and the positions no longer line up. Unlike
// a rebuild, this path leaves repaints on and the scroll position untouched.
void ViewImpl::UpdateItems(CtrlView &cv, const std::set<int> &items)
{
    if (cv.kind != CTRL_TREE) {
        RebuildItems(cv);
        return;
    }
    auto *t = qobject_cast<QTreeWidget *>(cv.widget.data());
    if (!t)
        return;
    ItemsSnapshot snap = ui::Items(cv.panel, cv.id);
    if (snap.items.size() != cv.items.size()) {
        RebuildItems(cv);
        return;
    }
    bool was = syncing_;
    syncing_ = true;
    QSignalBlocker block(t);
    bool checkMode = CtrlAttrInt(cv.panel, cv.id, ATTR_CHECK_MODE, 0) != 0;
    bool tipsOn = CtrlAttrInt(cv.panel, cv.id, ATTR_TOOLTIP_ENABLED, 1) != 0;
    // Indexes outside the current rows are skipped, so a stale or negative index does nothing.
    for (int i : items) {
        if (i < 0 || i >= static_cast<int>(cv.items.size()))
            continue;
        FillTreeItem(cv.items[i], snap.items[i], snap.columns, checkMode, tipsOn);
        // isExpanded() equal to collapsed means the row is out of step with the model; only then
        // is it toggled, so rows already in step are left alone.
        if (cv.items[i]->childCount() > 0 && cv.items[i]->isExpanded() == snap.items[i].collapsed)
            cv.items[i]->setExpanded(!snap.items[i].collapsed);
    }
    syncing_ = was;
}

}  // namespace ui::qt
