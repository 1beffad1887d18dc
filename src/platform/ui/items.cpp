// Items of lists, rings and trees: insertion, look-ups, cells, columns, sorting.
#include "platform/ui/model_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace ui::detail {

// Items sit in one flat vector in display order, and an item's descendants follow it directly with
// deeper levels, so the subtree ends at the first later item whose level is not deeper. The result
// is one past the subtree's last item. Example: with levels [0,1,2,1,0], index 0 gives 4 and index
// 1 gives 3.
int SubtreeEnd(const std::vector<Item> &items, int index)
{
    int level = items[index].level;
    int end = index + 1;
    while (end < static_cast<int>(items.size()) && items[end].level > level)
        ++end;
    return end;
}

// Scans backwards for the nearest earlier item with a smaller level, which in the flat display
// order is the parent. A top-level item finds none and gets -1. Example: with levels [0,1,2,1],
// index 3 skips items 2 and 1 (levels 2 and 1 are not below 1) and returns 0.
int ParentOf(const std::vector<Item> &items, int index)
{
    int level = items[index].level;
    for (int i = index - 1; i >= 0; --i)
        if (items[i].level < level)
            return i;
    return -1;
}

static bool ValidIndex(const Control &c, int index)
{
    return index >= 0 && index < static_cast<int>(c.items.size());
}

// A non-empty list always has a selected item.
static void ClampIndex(Control &c)
{
    int n = static_cast<int>(c.items.size());
    // An empty list gets -1, meaning nothing is selected. Otherwise the index is forced into
    // 0..n-1, so an index of 5 with 3 items becomes 2, and -1 after an insert becomes 0.
    if (n == 0)
        c.index = -1;
    else if (c.index < 0)
        c.index = 0;
    else if (c.index >= n)
        c.index = n - 1;
}

// The caller must already have found c under its own transaction; SortTreeItems' lock-free window
// shows that looking the control up again would not be the same. A change notification goes out
// only when the index really moves, so setting the current index again notifies no one.
int SetCtrlIndexLocked(Txn &txn, int panel, Control &c, int index)
{
    if (!IsListKind(c.kind))
        return UIE_BadAttribute;
    if (!ValidIndex(c, index))
        return UIE_BadIndex;
    if (c.index != index) {
        c.index = index;
        txn.Notify({ChangeKind::Ctrl, panel, c.id, -1, ATTR_CTRL_INDEX});
    }
    return 0;
}

// Finds a list-like control under the lock, or the error code.
struct ListRef {
    Control *c = nullptr;
    int error = 0;
};

// When the control is missing, the panel is looked up as well, so the caller learns whether the
// panel or only the control is wrong. A control of a non-list kind, or a non-tree when treeOnly is
// set, counts as a wrong control.
static ListRef FindList(int panel, int control, bool treeOnly = false)
{
    Control *c = FindCtrl(panel, control);
    if (!c)
        return {nullptr, FindPanel(panel) ? UIE_BadControl : UIE_BadPanel};
    if (!IsListKind(c->kind) || (treeOnly && c->kind != CTRL_TREE))
        return {nullptr, UIE_BadControl};
    return {c, 0};
}

// The selection keeps pointing at the same item: an insert at or before it pushes it down by one.
// Example: with item 2 selected, an insert at 1 makes the selection 3. The clamp then selects item
// 0 after the first insert into an empty list. The structure counter is bumped so that
// SortTreeItems can tell the items changed under it.
static void InsertAt(Txn &txn, int panel, Control &c, int at, Item item)
{
    c.items.insert(c.items.begin() + at, std::move(item));
    if (c.index >= at)
        ++c.index;
    ClampIndex(c);
    ++c.structure;
    txn.Notify({ChangeKind::Items, panel, c.id});
}

// Where an item goes for relation / relativeIndex / position: the display
// index and the level. Negative: an error code.
static int Target(const Control &c, int relation, int relativeIndex, int position, int *level)
{
    // VAL_CHILD with relativeIndex -1 means the top level: VAL_FIRST goes to 0 and every other
    // position appends at n. VAL_CHILD of an item goes right after the item for VAL_FIRST, and
    // otherwise to the end of its subtree. For VAL_SIBLING, VAL_PREV goes before the item,
    // VAL_NEXT after its subtree, VAL_FIRST right after the parent (0 at the top), and VAL_LAST to
    // the end of the parent's subtree. Example: with levels [0,1,1,0], VAL_SIBLING VAL_LAST of
    // item 1 has parent 0 and gives index 3 at level 1.
    int n = static_cast<int>(c.items.size());
    if (relation == VAL_CHILD) {
        if (relativeIndex == -1) {
            *level = 0;
            return position == VAL_FIRST ? 0 : n;
        }
        if (!ValidIndex(c, relativeIndex))
            return UIE_BadIndex;
        *level = c.items[relativeIndex].level + 1;
        return position == VAL_FIRST ? relativeIndex + 1 : SubtreeEnd(c.items, relativeIndex);
    }
    if (relation != VAL_SIBLING)
        return UIE_BadValue;
    if (!ValidIndex(c, relativeIndex))
        return UIE_BadIndex;
    *level = c.items[relativeIndex].level;
    int parent = ParentOf(c.items, relativeIndex);
    switch (position) {
    case VAL_PREV:
        return relativeIndex;
    case VAL_NEXT:
        return SubtreeEnd(c.items, relativeIndex);
    case VAL_FIRST:
        return parent + 1;
    case VAL_LAST:
        return parent < 0 ? n : SubtreeEnd(c.items, parent);
    default:
        return UIE_BadValue;
    }
}

// Returns the display index the new item took. Every check runs before InsertAt, so a failed call
// leaves the tree and the selection untouched. A null label is stored as empty text.
static int InsertTree(int panel, int control, int relation, int relativeIndex, int position,
                      const char *label, const char *tag, Value value)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    int level = 0;
    int at = Target(*l.c, relation, relativeIndex, position, &level);
    if (at < 0)
        return at;
    Item item;
    item.label = label ? label : "";
    item.level = level;
    item.value = std::move(value);
    // A non-empty tag must be unique within the tree: a duplicate gives UIE_IdInUse. A null or
    // empty tag is not checked and leaves the item's tag at its default, so several untagged items
    // can coexist.
    if (tag && *tag) {
        for (const Item &other : l.c->items)
            if (other.tag == tag)
                return UIE_IdInUse;
        item.tag = tag;
    }
    InsertAt(txn, panel, *l.c, at, std::move(item));
    return at;
}

// VAL_LAST_ITEM and n both append. Any other index must lie in 0..n, and the call returns the
// index used.
static int InsertList(int panel, int control, int index, const char *label, Value value)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    int n = static_cast<int>(l.c->items.size());
    if (index == VAL_LAST_ITEM)
        index = n;
    if (index < 0 || index > n)
        return UIE_BadIndex;
    Item item;
    item.label = label ? label : "";
    item.value = std::move(value);
    // a list item inserted among a tree's items joins the level of the one it precedes
    if (l.c->kind == CTRL_TREE && index < n)
        item.level = l.c->items[index].level;
    InsertAt(txn, panel, *l.c, index, std::move(item));
    return index;
}

// Erases the half-open range [from, to). An empty range returns at once, with no structure bump
// and no notification. A selection after the range moves back by the range's length; a selection
// inside the range lands on from, which is the item that now follows the gap. The clamp then
// handles a range that ran to the end. Example: with 6 items and item 4 selected, deleting [1,3)
// makes the selection 2.
static int DeleteRange(Txn &txn, int panel, Control &c, int from, int to)
{
    if (from >= to)
        return 0;
    c.items.erase(c.items.begin() + from, c.items.begin() + to);
    if (c.index >= to)
        c.index -= to - from;
    else if (c.index >= from)
        c.index = from;
    ClampIndex(c);
    ++c.structure;
    txn.Notify({ChangeKind::Items, panel, c.id});
    return 0;
}

// Returns the first index in [from, to) whose value equals v, or -1 when none does. Two values
// also match when AsDouble turns both into the same number, so an int and another numeric form can
// match even though the Values differ.
static int FindValue(const Control &c, const Value &v, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const Value &iv = c.items[i].value;
        if (iv == v)
            return i;
        double a, b;
        if (AsDouble(iv, &a) == 0 && AsDouble(v, &b) == 0 && a == b)
            return i;
    }
    return -1;
}

// Indexes of the children of parent (-1: the top level), in display order.
static std::vector<int> Children(const Control &c, int parent)
{
    // Collects, within the parent's subtree, the items exactly one level below it. The
    // grandchildren in between are skipped. Example: with levels [0,1,2,1] and parent 0, the range
    // is 1..3 and the result is {1,3}.
    std::vector<int> out;
    int n = static_cast<int>(c.items.size());
    int from = parent < 0 ? 0 : parent + 1;
    int to = parent < 0 ? n : SubtreeEnd(c.items, parent);
    int level = parent < 0 ? 0 : c.items[parent].level + 1;
    for (int i = from; i < to; ++i)
        if (c.items[i].level == level)
            out.push_back(i);
    return out;
}

// Column 0 is the item's label, and column k is cells[k-1]. An item's cells may be shorter than
// the control's columns; a missing cell reads as the shared static empty string, so the reference
// returned stays valid after the call.
static const std::string &CellText(const Item &item, int column)
{
    static const std::string empty;
    if (column == 0)
        return item.label;
    if (column - 1 < static_cast<int>(item.cells.size()))
        return item.cells[column - 1].text;
    return empty;
}

}  // namespace ui::detail

using namespace ui::detail;
using ui::ChangeKind;

// ---- lists ---------------------------------------------------------------------

int InsertListItem(int panel, int control, int index, const char *label, int value)
{
    return InsertList(panel, control, index, label, value);
}

int InsertListItem(int panel, int control, int index, const char *label, const char *value)
{
    return InsertList(panel, control, index, label, std::string(value ? value : ""));
}

// A negative count deletes from index to the end. Otherwise each counted item takes its whole
// subtree with it. Example: with levels [0,1,0,0], index 0 and count 2 move to from 0 to 2 and
// then to 3, so three items go.
int DeleteListItem(int panel, int control, int index, int count)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    Control &c = *l.c;
    int n = static_cast<int>(c.items.size());
    if (index < 0 || index >= n)
        return UIE_BadIndex;
    int to;
    if (count < 0) {
        to = n;
    } else {
        // count items from index on, each with its subtree
        to = index;
        for (int k = 0; k < count && to < n; ++k)
            to = SubtreeEnd(c.items, to);
    }
    // In a tree, the item's own subtree always goes, so a count of 0 still removes the item and
    // its descendants rather than leaving orphans under another parent.
    if (c.kind == CTRL_TREE)
        to = std::max(to, SubtreeEnd(c.items, index));
    return DeleteRange(txn, panel, c, index, to);
}

int ClearListCtrl(int panel, int control)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    // Clearing an empty list is a no-op and sends no notification.
    return DeleteRange(txn, panel, *l.c, 0, static_cast<int>(l.c->items.size()));
}

int GetNumListItems(int panel, int control, int *count)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    *count = static_cast<int>(l.c->items.size());
    return 0;
}

static int SetItemAttr(int panel, int control, int index, int attribute, const Value &v);

// Any nonzero checked is stored as 1. The mark goes through the same attribute path as
// SetTreeItemAttributeInt, so it works on every list kind.
int CheckListItem(int panel, int control, int index, int checked)
{
    return SetItemAttr(panel, control, index, ATTR_MARK_STATE, checked ? 1 : 0);
}

// Reads the mark through the tree attribute getter, which accepts every list kind, and yields 0 or
// 1.
int IsListItemChecked(int panel, int control, int index, int *checked)
{
    return GetTreeItemAttribute(panel, control, index, ATTR_MARK_STATE, checked);
}

// Searches the whole list from the top, so the first matching item wins. When none matches, *index
// is -1 and the result is UIE_NotFound.
static int IndexFromValue(int panel, int control, int *index, const Value &v)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    *index = FindValue(*l.c, v, 0, static_cast<int>(l.c->items.size()));
    return *index < 0 ? UIE_NotFound : 0;
}

int GetIndexFromValue(int panel, int control, int *index, int value)
{
    return IndexFromValue(panel, control, index, value);
}

int GetIndexFromValue(int panel, int control, int *index, const char *value)
{
    return IndexFromValue(panel, control, index, std::string(value ? value : ""));
}

// Copies the value out under the transaction, so the callers convert it after the lookup.
static int ItemValue(int panel, int control, int index, Value *out)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    *out = l.c->items[index].value;
    return 0;
}

// The conversion's result decides success, so a stored value AsInt cannot take comes back as
// AsInt's error.
int GetValueFromIndex(int panel, int control, int index, int *value)
{
    Value v;
    int rc = ItemValue(panel, control, index, &v);
    return rc ? rc : AsInt(v, value);
}

// Only a text value can be copied out. An int value gives UIE_BadValue instead of being formatted.
int GetValueFromIndex(int panel, int control, int index, char *value, int size)
{
    Value v;
    int rc = ItemValue(panel, control, index, &v);
    if (rc)
        return rc;
    auto s = std::get_if<std::string>(&v);
    return s ? CopyText(*s, value, size) : UIE_BadValue;
}

int GetLabelFromIndex(int panel, int control, int index, char *label, int size)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    return CopyText(l.c->items[index].label, label, size);
}

int GetLabelLengthFromIndex(int panel, int control, int index, int *length)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    *length = static_cast<int>(l.c->items[index].label.size());
    return 0;
}

int SetCtrlIndex(int panel, int control, int index)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    return SetCtrlIndexLocked(txn, panel, *l.c, index);
}

// Gives -1 for an empty list, since ClampIndex keeps that value only then.
int GetCtrlIndex(int panel, int control, int *index)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    *index = l.c->index;
    return 0;
}

// ---- trees -----------------------------------------------------------------------

int InsertTreeItem(int panel, int control, int relation, int relativeIndex, int position,
                   const char *label, const char *tag, int value)
{
    return InsertTree(panel, control, relation, relativeIndex, position, label, tag, value);
}

int InsertTreeItem(int panel, int control, int relation, int relativeIndex, int position,
                   const char *label, const char *tag, const char *value)
{
    return InsertTree(panel, control, relation, relativeIndex, position, label, tag,
                      std::string(value ? value : ""));
}

// Moves the item together with its whole subtree. A relativeIndex inside that subtree is refused,
// since the block cannot be placed relative to a part of itself. The target is computed on the
// positions before the move and corrected once the block is erased.
int MoveTreeItem(int panel, int control, int index, int relation, int relativeIndex, int position)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    Control &c = *l.c;
    if (!ValidIndex(c, index))
        return UIE_BadIndex;
    int end = SubtreeEnd(c.items, index);
    if (relativeIndex >= index && relativeIndex < end)
        return UIE_BadIndex;
    int level = 0;
    int at = Target(c, relation, relativeIndex, position, &level);
    if (at < 0)
        return at;
    // A target at the block's own start or right after it, at the same level, changes nothing. The
    // call returns without bumping the structure counter or notifying.
    if (at == index || at == end) {
        if (c.items[index].level == level)
            return 0;   // already there
    }
    std::vector<Item> block(c.items.begin() + index, c.items.begin() + end);
    // Every level in the block shifts by the same amount, so the moved item takes the target level
    // and its descendants keep their depth below it.
    int shift = level - block.front().level;
    for (Item &it : block)
        it.level += shift;
    int size = end - index;
    int active = c.index;
    c.items.erase(c.items.begin() + index, c.items.begin() + end);
    // Erasing the block pulls every later position back by its size. Example: with levels
    // [0,1,0,0], moving item 0 after item 3 gives at 4, which becomes 2 after the erase, and the
    // new order is old 2, old 3, old 0, old 1.
    if (at > index)
        at -= size;
    c.items.insert(c.items.begin() + at, block.begin(), block.end());
    // A selection inside the block follows it to its new place. Any other selection is adjusted
    // first for the erase, then for the insert. In the example above, an active index of 3 drops
    // to 1, stays below at 2, and so remains on the same item, old 3.
    if (active >= index && active < end)
        c.index = at + (active - index);
    else {
        int a = active;
        if (a >= end)
            a -= size;
        if (a >= at)
            a += size;
        c.index = a;
    }
    ClampIndex(c);
    ++c.structure;
    txn.Notify({ChangeKind::Items, panel, control});
    return 0;
}

// Keeps the item itself and removes only what follows it in its subtree. For a leaf the range is
// empty and nothing happens.
int DeleteTreeItemChildren(int panel, int control, int index)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    return DeleteRange(txn, panel, *l.c, index + 1, SubtreeEnd(l.c->items, index));
}

int GetTreeItemParent(int panel, int control, int index, int *parent)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    *parent = ParentOf(l.c->items, index);
    return 0;
}

int GetTreeItemLevel(int panel, int control, int index, int *level)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    *level = l.c->items[index].level;
    return 0;
}

// An index of -1 counts the top-level items. Only direct children count.
int GetTreeItemNumChildren(int panel, int control, int index, int *count)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    if (index != -1 && !ValidIndex(*l.c, index))
        return UIE_BadIndex;
    *count = static_cast<int>(Children(*l.c, index).size());
    return 0;
}

// An index of -1 counts every item. Otherwise the result is the subtree's length without the item
// itself.
int GetTreeItemNumDescendents(int panel, int control, int index, int *count)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    if (index == -1) {
        *count = static_cast<int>(l.c->items.size());
        return 0;
    }
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    *count = SubtreeEnd(l.c->items, index) - index - 1;
    return 0;
}

// VAL_CHILD looks among the children of relativeIndex, where -1 means the top level. VAL_SIBLING
// looks among the item's parent's children, and self is the item's place in that group. For
// VAL_CHILD, self stays -1, so VAL_NEXT and VAL_PREV find nothing. "Not found" is success with
// *index -1. Example: with levels [0,1,2,1], VAL_SIBLING VAL_NEXT of 1 gives group {1,3}, self 0,
// and the result 3.
int GetTreeItem(int panel, int control, int relation, int relativeIndex, int position, int *index)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    const Control &c = *l.c;
    *index = -1;
    std::vector<int> group;
    int self = -1;
    if (relation == VAL_CHILD) {
        if (relativeIndex != -1 && !ValidIndex(c, relativeIndex))
            return UIE_BadIndex;
        group = Children(c, relativeIndex);
    } else if (relation == VAL_SIBLING) {
        if (!ValidIndex(c, relativeIndex))
            return UIE_BadIndex;
        group = Children(c, ParentOf(c.items, relativeIndex));
        self = static_cast<int>(std::find(group.begin(), group.end(), relativeIndex) - group.begin());
    } else {
        return UIE_BadValue;
    }
    if (group.empty())
        return 0;
    switch (position) {
    case VAL_FIRST:
        *index = group.front();
        break;
    case VAL_LAST:
        *index = group.back();
        break;
    case VAL_NEXT:
        if (self >= 0 && self + 1 < static_cast<int>(group.size()))
            *index = group[self + 1];
        break;
    case VAL_PREV:
        if (self > 0)
            *index = group[self - 1];
        break;
    default:
        return UIE_BadValue;
    }
    return 0;
}

// The range a look-up searches: the whole tree or the children of an item.
static int SearchSet(const Control &c, int relation, int relativeIndex, std::vector<int> *out)
{
    // VAL_ALL takes every item in display order and ignores relativeIndex. VAL_CHILD takes only
    // the direct children, with -1 meaning the top level.
    if (relation == VAL_ALL) {
        for (int i = 0; i < static_cast<int>(c.items.size()); ++i)
            out->push_back(i);
        return 0;
    }
    if (relation == VAL_CHILD) {
        if (relativeIndex != -1 && !ValidIndex(c, relativeIndex))
            return UIE_BadIndex;
        *out = Children(c, relativeIndex);
        return 0;
    }
    return UIE_BadValue;
}

// The first exact, case-sensitive label match in the search set wins. A null label searches for
// empty text.
int GetTreeItemFromLabel(int panel, int control, int relation, int relativeIndex, const char *label,
                         int *index)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    *index = -1;
    std::vector<int> set;
    if (int rc = SearchSet(*l.c, relation, relativeIndex, &set))
        return rc;
    std::string want = label ? label : "";
    for (int i : set)
        if (l.c->items[i].label == want) {
            *index = i;
            return 0;
        }
    return UIE_NotFound;
}

// Each candidate is tested on a one-item range of FindValue, so the same numeric equality as
// GetIndexFromValue applies.
int GetTreeItemFromValue(int panel, int control, int relation, int relativeIndex, int value, int *index)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    *index = -1;
    std::vector<int> set;
    if (int rc = SearchSet(*l.c, relation, relativeIndex, &set))
        return rc;
    for (int i : set)
        if (FindValue(*l.c, value, i, i + 1) == i) {
            *index = i;
            return 0;
        }
    return UIE_NotFound;
}

int GetTreeItemFromTag(int panel, int control, const char *tag, int *index)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    *index = -1;
    // An empty or null tag never matches, so untagged items cannot be found this way.
    if (!tag || !*tag)
        return UIE_NotFound;
    for (int i = 0; i < static_cast<int>(l.c->items.size()); ++i)
        if (l.c->items[i].tag == tag) {
            *index = i;
            return 0;
        }
    return UIE_NotFound;
}

int SetActiveTreeItem(int panel, int control, int index)
{
    return SetCtrlIndex(panel, control, index);
}

int GetActiveTreeItem(int panel, int control, int *index)
{
    return GetCtrlIndex(panel, control, index);
}

// Reports whether the field really changed, so the setters notify only on real changes.
template <typename T>
static bool Assign(T &field, const T &v)
{
    if (field == v)
        return false;
    field = v;
    return true;
}

// The value is classified once: isInt tells whether AsInt accepts it, and s is set only for text.
// Each attribute then demands the form it needs, and any failure returns before anything is
// written. Attributes that are not listed are stored in the item's extra map as given, text or
// int.
static int SetItemAttr(int panel, int control, int index, int attribute, const Value &v)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    Item &item = l.c->items[index];
    int i = 0;
    bool isInt = AsInt(v, &i) == 0;
    auto s = std::get_if<std::string>(&v);
    bool changed = false;
    switch (attribute) {
    case ATTR_LABEL_TEXT:
        if (!s)
            return UIE_BadValue;
        changed = Assign(item.label, *s);
        break;
    case ATTR_TOOLTIP_TEXT:
        if (!s)
            return UIE_BadValue;
        changed = Assign(item.toolTip, *s);
        break;
    case ATTR_CTRL_VAL:
        changed = Assign(item.value, v);
        break;
    case ATTR_LABEL_BOLD:
    case ATTR_COLLAPSED:
    // The three flags share one path: the reference picks the field, and any nonzero int means
    // true.
    case ATTR_MARK_STATE: {
        if (!isInt)
            return UIE_BadValue;
        bool b = i != 0;
        bool &field = attribute == ATTR_LABEL_BOLD ? item.bold
                      : attribute == ATTR_COLLAPSED ? item.collapsed
                                                    : item.checked;
        changed = Assign(field, b);
        break;
    }
    case ATTR_COLLAPSED_IMAGE_INDEX:
        if (!isInt)
            return UIE_BadValue;
        changed = Assign(item.collapsedImage, i);
        break;
    case ATTR_EXPANDED_IMAGE_INDEX:
        if (!isInt)
            return UIE_BadValue;
        changed = Assign(item.expandedImage, i);
        break;
    case ATTR_IMAGE_INDEX:
        if (!isInt)
            return UIE_BadValue;
        changed = Assign(item.collapsedImage, i);
        // Assign is called before the ||, so the expanded image is always written even when the
        // collapsed one already changed.
        changed = Assign(item.expandedImage, i) || changed;
        break;
    case ATTR_ITEM_TAG:
    // The tag and level can be read but not set here. They change only through insertion and
    // moves, which keeps tags unique and subtrees contiguous.
    case ATTR_ITEM_LEVEL:
        return UIE_BadAttribute;
    default: {
        auto it = item.extra.find(attribute);
        if (it == item.extra.end() || it->second != v) {
            item.extra[attribute] = v;
            changed = true;
        }
        break;
    }
    }
    if (changed)
        txn.Notify({ChangeKind::Item, panel, control, index, attribute});
    return 0;
}

int SetTreeItemAttributeInt(int panel, int control, int index, int attribute, int value)
{
    return SetItemAttr(panel, control, index, attribute, value);
}

int SetTreeItemAttribute(int panel, int control, int index, int attribute, const char *value)
{
    return SetItemAttr(panel, control, index, attribute, std::string(value ? value : ""));
}

// ATTR_IMAGE_INDEX reads the collapsed image, which matches the expanded one only while both were
// last set together. An extra attribute that was never set gives UIE_BadAttribute.
static int GetItemAttr(int panel, int control, int index, int attribute, Value *out)
{
    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    const Item &item = l.c->items[index];
    switch (attribute) {
    case ATTR_LABEL_TEXT: *out = item.label; return 0;
    case ATTR_LABEL_TEXT_LENGTH: *out = static_cast<int>(item.label.size()); return 0;
    case ATTR_TOOLTIP_TEXT: *out = item.toolTip; return 0;
    case ATTR_CTRL_VAL: *out = item.value; return 0;
    case ATTR_LABEL_BOLD: *out = item.bold ? 1 : 0; return 0;
    case ATTR_COLLAPSED: *out = item.collapsed ? 1 : 0; return 0;
    case ATTR_MARK_STATE: *out = item.checked ? 1 : 0; return 0;
    case ATTR_COLLAPSED_IMAGE_INDEX:
    case ATTR_IMAGE_INDEX: *out = item.collapsedImage; return 0;
    case ATTR_EXPANDED_IMAGE_INDEX: *out = item.expandedImage; return 0;
    case ATTR_ITEM_TAG: *out = item.tag; return 0;
    case ATTR_ITEM_LEVEL: *out = item.level; return 0;
    default: {
        auto it = item.extra.find(attribute);
        if (it == item.extra.end())
            return UIE_BadAttribute;
        *out = it->second;
        return 0;
    }
    }
}

int GetTreeItemAttribute(int panel, int control, int index, int attribute, int *value)
{
    Value v;
    int rc = GetItemAttr(panel, control, index, attribute, &v);
    return rc ? rc : AsInt(v, value);
}

int GetTreeItemAttribute(int panel, int control, int index, int attribute, char *text, int size)
{
    Value v;
    int rc = GetItemAttr(panel, control, index, attribute, &v);
    if (rc)
        return rc;
    auto s = std::get_if<std::string>(&v);
    return s ? CopyText(*s, text, size) : UIE_BadValue;
}

// ---- cells ---------------------------------------------------------------------

static int SetCellAttr(int panel, int control, int index, int column, int attribute, const Value &v)
{
    // The label of column 0 goes through the item path, so it works on every list kind and needs
    // no column to exist.
    if (column == 0 && attribute == ATTR_LABEL_TEXT)
        return SetItemAttr(panel, control, index, ATTR_LABEL_TEXT, v);
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    // Every other cell needs a tree and a column that exists. Column 0 holds no cell, so its other
    // attributes are refused.
    if (column < 0 || column >= static_cast<int>(l.c->columns.size()))
        return UIE_BadIndex;
    Item &item = l.c->items[index];
    if (column == 0)
        return UIE_BadAttribute;   // only the label lives in column 0
    // Cells are grown only as far as needed. Example: setting column 3 on an item with 1 cell
    // resizes it to 3 and writes cells[2].
    if (static_cast<int>(item.cells.size()) < column)
        item.cells.resize(column);
    Cell &cell = item.cells[column - 1];
    int i = 0;
    bool changed;
    switch (attribute) {
    case ATTR_LABEL_TEXT: {
        auto s = std::get_if<std::string>(&v);
        if (!s)
            return UIE_BadValue;
        changed = Assign(cell.text, *s);
        break;
    }
    // Both colour attributes write the same text colour.
    case ATTR_TEXT_COLOR:
    case ATTR_LABEL_COLOR:
        if (AsInt(v, &i))
            return UIE_BadValue;
        changed = Assign(cell.textColour, i);
        break;
    case ATTR_TEXT_BGCOLOR:
        if (AsInt(v, &i))
            return UIE_BadValue;
        changed = Assign(cell.backColour, i);
        break;
    default:
        return UIE_BadAttribute;
    }
    if (changed)
        txn.Notify({ChangeKind::Item, panel, control, index, attribute});
    return 0;
}

int SetTreeCellAttributeInt(int panel, int control, int index, int column, int attribute, int value)
{
    return SetCellAttr(panel, control, index, column, attribute, value);
}

int SetTreeCellAttribute(int panel, int control, int index, int column, int attribute, const char *value)
{
    return SetCellAttr(panel, control, index, column, attribute, std::string(value ? value : ""));
}

// Works on a copy: column 0 carries only the label, and a cell the item never grew reads as a
// default Cell. Even column 0 needs the control to have at least one column.
static int GetCellAttr(int panel, int control, int index, int column, int attribute, Value *out)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    if (!ValidIndex(*l.c, index))
        return UIE_BadIndex;
    if (column < 0 || column >= static_cast<int>(l.c->columns.size()))
        return UIE_BadIndex;
    const Item &item = l.c->items[index];
    Cell cell;
    if (column == 0)
        cell.text = item.label;
    else if (column - 1 < static_cast<int>(item.cells.size()))
        cell = item.cells[column - 1];
    int columnColour = l.c->columns[column].textColour;
    switch (attribute) {
    case ATTR_LABEL_TEXT: *out = cell.text; return 0;
    case ATTR_LABEL_TEXT_LENGTH: *out = static_cast<int>(cell.text.size()); return 0;
    case ATTR_TEXT_COLOR:
    case ATTR_LABEL_COLOR:
        *out = cell.textColour >= 0 ? cell.textColour : (columnColour >= 0 ? columnColour : 0);
        return 0;
    case ATTR_TEXT_BGCOLOR: *out = cell.backColour >= 0 ? cell.backColour : 0xFFFFFF; return 0;
    default: return UIE_BadAttribute;
    }
}

int GetTreeCellAttribute(int panel, int control, int index, int column, int attribute, int *value)
{
    Value v;
    int rc = GetCellAttr(panel, control, index, column, attribute, &v);
    return rc ? rc : AsInt(v, value);
}

int GetTreeCellAttribute(int panel, int control, int index, int column, int attribute, char *text, int size)
{
    Value v;
    int rc = GetCellAttr(panel, control, index, column, attribute, &v);
    if (rc)
        return rc;
    auto s = std::get_if<std::string>(&v);
    return s ? CopyText(*s, text, size) : UIE_BadValue;
}

// ---- columns -------------------------------------------------------------------

int InsertTreeColumn(int panel, int control, int index, const char *header)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    Control &c = *l.c;
    int n = static_cast<int>(c.columns.size());
    // An index of -1 appends. Column 0, the label column, cannot be displaced, so valid indexes
    // run 1..n.
    if (index == -1)
        index = n;
    if (index < 1 || index > n)
        return UIE_BadIndex;
    Column col;
    col.header = header ? header : "";
    c.columns.insert(c.columns.begin() + index, col);
    // Only items whose cells reach the new column get an empty cell slid in at index-1, which
    // shifts their later cells one column right. Shorter items need nothing, because missing cells
    // read as empty. Example: inserting at 1 moves an item's column 1 text to column 2.
    for (Item &item : c.items)
        if (static_cast<int>(item.cells.size()) >= index)
            item.cells.insert(item.cells.begin() + (index - 1), Cell{});
    txn.Notify({ChangeKind::Items, panel, control});
    return index;
}

int DeleteTreeColumn(int panel, int control, int index)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    Control &c = *l.c;
    // Column 0 cannot be deleted. The item cells for the column go only where the item has one.
    if (index < 1 || index >= static_cast<int>(c.columns.size()))
        return UIE_BadIndex;
    c.columns.erase(c.columns.begin() + index);
    for (Item &item : c.items)
        if (static_cast<int>(item.cells.size()) >= index)
            item.cells.erase(item.cells.begin() + (index - 1));
    txn.Notify({ChangeKind::Items, panel, control});
    return 0;
}

int GetNumTreeColumns(int panel, int control, int *count)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    *count = static_cast<int>(l.c->columns.size());
    return 0;
}

// The width must be a non-negative int, and visibility takes any nonzero int as true. Other
// attributes go to the column's extra map as given; changed is worked out before the write, so
// rewriting the same value notifies no one.
static int SetColumnAttr(int panel, int control, int column, int attribute, const Value &v)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    if (column < 0 || column >= static_cast<int>(l.c->columns.size()))
        return UIE_BadIndex;
    Column &col = l.c->columns[column];
    int i = 0;
    bool changed;
    switch (attribute) {
    case ATTR_LABEL_TEXT: {
        auto s = std::get_if<std::string>(&v);
        if (!s)
            return UIE_BadValue;
        changed = Assign(col.header, *s);
        break;
    }
    case ATTR_COLUMN_WIDTH:
        if (AsInt(v, &i) || i < 0)
            return UIE_BadValue;
        changed = Assign(col.width, i);
        break;
    case ATTR_COLUMN_VISIBLE:
        if (AsInt(v, &i))
            return UIE_BadValue;
        changed = Assign(col.visible, i != 0);
        break;
    case ATTR_TEXT_COLOR:
        if (AsInt(v, &i))
            return UIE_BadValue;
        changed = Assign(col.textColour, i);
        break;
    default: {
        auto it = col.extra.find(attribute);
        changed = it == col.extra.end() || it->second != v;
        col.extra[attribute] = v;
        break;
    }
    }
    if (changed)
        txn.Notify({ChangeKind::Items, panel, control, -1, attribute});
    return 0;
}

int SetTreeColumnAttributeInt(int panel, int control, int column, int attribute, int value)
{
    return SetColumnAttr(panel, control, column, attribute, value);
}

int SetTreeColumnAttribute(int panel, int control, int column, int attribute, const char *value)
{
    return SetColumnAttr(panel, control, column, attribute, std::string(value ? value : ""));
}

static int GetColumnAttr(int panel, int control, int column, int attribute, Value *out)
{
    Txn txn;
    ListRef l = FindList(panel, control, true);
    if (!l.c)
        return l.error;
    if (column < 0 || column >= static_cast<int>(l.c->columns.size()))
        return UIE_BadIndex;
    const Column &col = l.c->columns[column];
    switch (attribute) {
    case ATTR_LABEL_TEXT: *out = col.header; return 0;
    case ATTR_COLUMN_WIDTH: *out = col.width; return 0;
    case ATTR_COLUMN_VISIBLE: *out = col.visible ? 1 : 0; return 0;
    // A negative, unset text colour is reported as 0.
    case ATTR_TEXT_COLOR: *out = col.textColour < 0 ? 0 : col.textColour; return 0;
    default: {
        auto it = col.extra.find(attribute);
        if (it == col.extra.end())
            return UIE_BadAttribute;
        *out = it->second;
        return 0;
    }
    }
}

int GetTreeColumnAttribute(int panel, int control, int column, int attribute, int *value)
{
    Value v;
    int rc = GetColumnAttr(panel, control, column, attribute, &v);
    return rc ? rc : AsInt(v, value);
}

int GetTreeColumnAttribute(int panel, int control, int column, int attribute, char *text, int size)
{
    Value v;
    int rc = GetColumnAttr(panel, control, column, attribute, &v);
    if (rc)
        return rc;
    auto s = std::get_if<std::string>(&v);
    return s ? CopyText(*s, text, size) : UIE_BadValue;
}

// ---- sorting -------------------------------------------------------------------

int SortTreeItems(int panel, int control, int parentIndex, int column, int descending,
                  int caseSensitive, TreeItemCompareFn comparator, void *callbackData)
{
    std::vector<int> children;
    std::vector<std::string> keys;
    unsigned structure;
    {
        Txn txn;
        ListRef l = FindList(panel, control);
        if (!l.c)
            return l.error;
        if (parentIndex != -1 && !ValidIndex(*l.c, parentIndex))
            return UIE_BadIndex;
        if (!comparator && (column < 0 || (l.c->kind == CTRL_TREE &&
                                           column >= static_cast<int>(l.c->columns.size()))))
            return UIE_BadIndex;
        children = Children(*l.c, parentIndex);
        if (!comparator)
            for (int i : children)
                keys.push_back(CellText(l.c->items[i], column));
        structure = l.c->structure;
    }
    // Fewer than two children cannot be reordered, so nothing changes and no one is notified.
    if (children.size() < 2)
        return 0;

    // Sort positions 0..n-1 of the children; the comparator may call back into
    // the model, so it runs without the lock.
    std::vector<int> order(children.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    // The comparator gets display indexes as they were when the children were collected.
    // Descending flips the test to r > 0. Ties are false both ways, so stable_sort keeps equal
    // items in their current order in both directions.
    auto less = [&](int a, int b) {
        int r;
        if (comparator) {
            r = comparator(panel, control, children[a], children[b], callbackData);
        } else {
            r = caseSensitive ? std::strcmp(keys[a].c_str(), keys[b].c_str())
                              : strcasecmp(keys[a].c_str(), keys[b].c_str());
        }
        return descending ? r > 0 : r < 0;
    };
    std::stable_sort(order.begin(), order.end(), less);

    Txn txn;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return l.error;
    Control &c = *l.c;
    if (c.structure != structure)
        return UIE_NotFound;   // changed meanwhile; the order asked for no longer applies
    bool same = true;
    // If the sort kept every position, the call returns without bumping the structure counter or
    // notifying.
    for (size_t k = 0; k < order.size(); ++k)
        same = same && order[k] == static_cast<int>(k);
    if (same)
        return 0;
    // The children and their subtrees fill one contiguous span, from the first child to the end of
    // the last child's subtree. The span is rebuilt child by child, each with its whole subtree.
    // Example: with levels [0,1,2,1] and parent 0, the children are {1,3} and the span is 1..3;
    // the order {1,0} rebuilds it as old 3, old 1, old 2.
    int from = children.front();
    int to = SubtreeEnd(c.items, children.back());
    std::vector<Item> rebuilt;
    rebuilt.reserve(to - from);
    int newActive = c.index;
    for (int k : order) {
        int start = children[k];
        int end = SubtreeEnd(c.items, start);
        // A selection inside a moved subtree keeps its offset from the subtree's new start. In the
        // example above, a selection at 2 becomes 1 + 1 + 1 = 3. A selection outside the span
        // keeps its index, since the span's length does not change.
        if (c.index >= start && c.index < end)
            newActive = from + static_cast<int>(rebuilt.size()) + (c.index - start);
        for (int i = start; i < end; ++i)
            rebuilt.push_back(std::move(c.items[i]));
    }
    // The rebuilt items go back over their moved-from slots in the same span.
    std::move(rebuilt.begin(), rebuilt.end(), c.items.begin() + from);
    c.index = newActive;
    ++c.structure;
    txn.Notify({ChangeKind::Items, panel, control});
    return 0;
}

// ---- snapshot for views ----------------------------------------------------------

namespace ui {

// Copies everything a view draws under one transaction, so the copy is consistent. A missing
// control gives an empty snapshot. Text values set hasIntValue false; other values go through
// AsInt. The parent of each item is worked out here with ParentOf, and the extra attributes are
// not copied. The cells are copied as they are and may be fewer than the columns.
ItemsSnapshot Items(int panel, int control)
{
    Txn txn;
    ItemsSnapshot snap;
    ListRef l = FindList(panel, control);
    if (!l.c)
        return snap;
    const Control &c = *l.c;
    for (size_t i = 0; i < c.items.size(); ++i) {
        const Item &it = c.items[i];
        ItemSnapshot s;
        s.label = it.label;
        s.level = it.level;
        s.parent = ParentOf(c.items, static_cast<int>(i));
        if (auto v = std::get_if<std::string>(&it.value)) {
            s.hasIntValue = false;
            s.textValue = *v;
        } else {
            AsInt(it.value, &s.value);
        }
        s.tag = it.tag;
        s.bold = it.bold;
        s.collapsed = it.collapsed;
        s.checked = it.checked;
        s.collapsedImage = it.collapsedImage;
        s.expandedImage = it.expandedImage;
        s.toolTip = it.toolTip;
        for (const Cell &cell : it.cells)
            s.cells.push_back({cell.text, cell.textColour, cell.backColour});
        snap.items.push_back(std::move(s));
    }
    for (const Column &col : c.columns)
        snap.columns.push_back({col.header, col.width, col.visible, col.textColour});
    snap.active = c.index;
    return snap;
}

}  // namespace ui
