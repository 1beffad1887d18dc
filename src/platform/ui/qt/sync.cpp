// Controls kept in step with the model: place, colours, text, value and
// caption, and the pages of the tab widgets.
#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/images.h"
#include "platform/ui/qt/secret.h"
#include "platform/ui/qt/view.h"
#include "platform/util/textcodec.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace ui::qt {

// The panel's column widths share out the control's outer width; its frame
// and a vertical scroll bar take some of that, so the last column gives way
// rather than bring up a horizontal scroll bar for a few pixels.
void FitLastColumn(QTreeWidget *t)
{
    // vt_column_widths holds the panel's wanted width for each column; a hidden column takes no
    // room and is skipped.
    const QVariantList wanted = t->property("vt_column_widths").toList();
    // last ends as the highest shown column, and others as the sum of the shown columns before it:
    // a column's width is added only once a later shown column turns up.
    int last = -1, others = 0;
    for (int c = 0; c < wanted.size(); ++c) {
        if (t->isColumnHidden(c))
            continue;
        if (last >= 0)
            others += wanted[last].toInt();
        last = c;
    }
    // With no shown column, or no wanted widths at all, there is nothing to fit.
    if (last < 0)
        return;
    const int bar = t->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, t);
    // The room is the inside width less a vertical scroll bar's width, whether or not a bar shows
    // at the moment.
    const int room = t->width() - 2 * t->frameWidth() - bar;
    int width = wanted[last].toInt();
    // The last column shrinks only when the total overflows and the other columns leave some room.
    // Example: widths 100, 80 and 60 with a room of 232 give others 180 and a last width of 52,
    // never below the header's minimum section size. When the others alone fill the room, the
    // wanted width stays.
    if (others + width > room && others < room)
        width = std::max(t->header()->minimumSectionSize(), room - others);
    // Set only when it differs, so a repeated sync leaves the column alone.
    if (t->columnWidth(last) != width)
        t->setColumnWidth(last, width);
}

// True when the model's text is what the widget posted earlier: the widget
// may already be ahead of it.
bool ViewImpl::OwnEcho(CtrlView &cv, const std::string &modelText)
{
    // pending is in posting order, and a match means the model has caught up with that post.
    auto at = std::find(cv.pending.begin(), cv.pending.end(), modelText);
    // A text the widget never posted comes from the program: every pending echo is dropped, and
    // the caller shows the model's text.
    if (at == cv.pending.end()) {
        cv.pending.clear();
        return false;
    }
    // The match and every older post are settled, and newer ones stay. Example: pending a, ab, abc
    // with model text ab leaves abc.
    cv.pending.erase(cv.pending.begin(), at + 1);
    return true;
}

void ViewImpl::RefreshNumeric(int panel, int control)
{
    auto it = ctrls_.find({panel, control});
    if (it == ctrls_.end())
        return;
    // qobject_cast gives null for any other widget type, and for a widget already destroyed, so
    // those are left alone.
    if (auto *n = qobject_cast<NumericBox *>(it->second.widget.data()))
        n->ShowModel();
}

void ViewImpl::SyncCaption(CtrlView &cv)
{
    // Only these kinds get a caption label of their own; for every other kind the text stays
    // empty, so any label made earlier is deleted.
    bool captioned = cv.kind == CTRL_NUMERIC || cv.kind == CTRL_STRING || cv.kind == CTRL_PASSWORD ||
                     cv.kind == CTRL_TEXT_BOX || cv.kind == CTRL_RING || cv.kind == CTRL_LIST ||
                     cv.kind == CTRL_TREE;
    std::string text = captioned ? CtrlAttrText(cv.panel, cv.id, ATTR_LABEL_TEXT) : std::string();
    if (text.empty()) {
        // Deleting the null pointer of a missing label does nothing; the QPointer clears itself
        // once the label is destroyed.
        delete cv.label.data();
        return;
    }
    if (!cv.label)
        cv.label = new QLabel(cv.widget->parentWidget());
    QLabel *l = cv.label;
    l->setText(Q(ui::SplitColourEscape(text).text));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Rgb(CtrlAttrInt(cv.panel, cv.id, ATTR_LABEL_COLOR, 0)));
    l->setPalette(pal);
    QFont f = l->font();
    f.setBold(CtrlAttrInt(cv.panel, cv.id, ATTR_LABEL_BOLD, 0) != 0);
    l->setFont(f);
    l->adjustSize();
    QRect g = cv.widget->geometry();
    // Placed one pixel above the control's left edge, but never above the parent's top.
    l->move(g.left(), std::max(0, g.top() - l->height() - 1));
    // Follows the control's own visibility: isVisibleTo ignores whether the parent itself is shown
    // yet, so a hidden panel's captions still get the right state.
    l->setVisible(cv.widget->isVisibleTo(cv.widget->parentWidget()));
}

void ViewImpl::SyncCtrl(CtrlView &cv)
{
    QWidget *w = cv.widget;
    // Toolbar items are left out here, and so is a widget already destroyed (a null QPointer).
    if (!w || cv.kind == CTRL_TOOLBAR_BUTTON || cv.kind == CTRL_TOOLBAR_MENU_BUTTON ||
        cv.kind == CTRL_TOOLBAR_SEPARATOR)
        return;
    int p = cv.panel, id = cv.id;
    // Where the model's read fails, the defaults apply: a 100 by 20 control that is shown, not
    // dimmed and hot.
    int top = CtrlAttrInt(p, id, ATTR_TOP), left = CtrlAttrInt(p, id, ATTR_LEFT);
    int width = CtrlAttrInt(p, id, ATTR_WIDTH, 100), height = CtrlAttrInt(p, id, ATTR_HEIGHT, 20);
    bool visible = CtrlAttrInt(p, id, ATTR_VISIBLE, 1) != 0;
    bool dimmed = CtrlAttrInt(p, id, ATTR_DIMMED, 0) != 0;
    bool indicator = CtrlAttrInt(p, id, ATTR_CTRL_MODE, VAL_HOT) == VAL_INDICATOR;
    std::string label = CtrlAttrText(p, id, ATTR_LABEL_TEXT);
    bool tipsOn = CtrlAttrInt(p, id, ATTR_TOOLTIP_ENABLED, 1) != 0;

    // The place is set first, so FitLastColumn measures the new width and SyncCaption places the
    // caption against the new geometry.
    w->setGeometry(left, top, width, height);
    if (cv.kind == CTRL_TREE)
        FitLastColumn(static_cast<QTreeWidget *>(w));
    w->setEnabled(!dimmed);
    w->setToolTip(tipsOn ? Q(CtrlAttrText(p, id, ATTR_TOOLTIP_TEXT)) : QString());
    // Text and WindowText take the same colour, so editors and labels agree; Base is the editor
    // background, white by default.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, Rgb(CtrlAttrInt(p, id, ATTR_TEXT_COLOR, 0)));
    pal.setColor(QPalette::WindowText, Rgb(CtrlAttrInt(p, id, ATTR_TEXT_COLOR, 0)));
    pal.setColor(QPalette::Base, Rgb(CtrlAttrInt(p, id, ATTR_TEXT_BGCOLOR, 0xFFFFFF)));
    w->setPalette(pal);

    switch (cv.kind) {
    case CTRL_NUMERIC: {
        auto *n = static_cast<NumericBox *>(w);
        n->setReadOnly(indicator);
        n->ShowModel();
        break;
    }
    case CTRL_STRING:
    case CTRL_PASSWORD: {
        auto *e = static_cast<QLineEdit *>(w);
        e->setReadOnly(indicator);
        // A maximum of 0 or below, the -1 default included, falls back to 32767. For a password,
        // PasswordCtrl_GetAttribute is then asked for the same attribute and has the last word.
        int max = CtrlAttrInt(p, id, cv.kind == CTRL_PASSWORD ? ATTR_PASSWORD_MAX_LENGTH : ATTR_MAX_ENTRY_LENGTH, -1);
        if (cv.kind == CTRL_PASSWORD)
            PasswordCtrl_GetAttribute(p, id, ATTR_PASSWORD_MAX_LENGTH, &max);
        e->setMaxLength(max > 0 ? max : 32767);
        std::string text = ui::CtrlText(p, id);
        // The widget already holds text it posted itself, perhaps with later typing after it;
        // setting that text again would throw that typing away.
        if (OwnEcho(cv, text))
            break;
        if (cv.kind == CTRL_PASSWORD) {
            // only the mask is ever read; an emptied secret clears the field,
            // its undo history and its buffer
            if (text.empty() && !e->text().isEmpty())
                WipeLineEdit(e);
        } else if (text != cv.shownText) {
            // shownText makes a sync with unchanged text do nothing, so the cursor and undo
            // history stay. legacyText records that Q showed this text as Windows-1252.
            cv.shownText = text;
            cv.legacyText = !platform::IsValidUtf8(text);
            e->setText(Q(text));
        }
        break;
    }
    case CTRL_TEXT_BOX: {
        auto *t = static_cast<QPlainTextEdit *>(w);
        t->setReadOnly(indicator);
        std::string text = ui::CtrlText(p, id);
        // OwnEcho runs first, so the pending queue is settled even when the text equals shownText.
        if (!OwnEcho(cv, text) && text != cv.shownText) {
            cv.shownText = text;
            cv.legacyText = !platform::IsValidUtf8(text);
            t->setPlainText(Q(text));
        }
        break;
    }
    case CTRL_TEXT_MSG: {
        auto *l = static_cast<QLabel *>(w);
        std::string text = ui::CtrlText(p, id);
        // An empty text falls back to the label, and colour escapes are stripped from either one.
        l->setText(Q(ui::SplitColourEscape(text.empty() ? label : text).text));
        QFont f = l->font();
        f.setBold(CtrlAttrInt(p, id, ATTR_LABEL_BOLD, 0) != 0);
        l->setFont(f);
        // a caption on a frame line hides the line behind its own text only
        l->setAutoFillBackground(true);
        l->setBackgroundRole(QPalette::Window);
        // An unwrapped caption is sized to its text at the panel's height, so the filled
        // background covers only the text.
        if (!l->text().isEmpty() && l->wordWrap() == false)
            l->resize(l->sizeHint().width(), height);
        break;
    }
    case CTRL_COMMAND_BUTTON:
    case CTRL_TOGGLE_BUTTON:
    case CTRL_CHECK_BOX: {
        auto *b = static_cast<QAbstractButton *>(w);
        b->setText(MenuText(ui::SplitColourEscape(label).text));
        if (cv.kind != CTRL_COMMAND_BUTTON) {
            // The model's value decides the checked state; 0 is unchecked, and any other value is
            // checked.
            int v = 0;
            GetCtrlVal(p, id, &v);
            b->setChecked(v != 0);
        }
        // An indicator button stays disabled even though setEnabled(!dimmed) ran above.
        if (indicator)
            b->setEnabled(false);
        // a button that leaves the focus where it is still takes it by Tab
        b->setFocusPolicy(CtrlAttrInt(p, id, ATTR_TAKE_FOCUS_ON_CLICK, 1) ? Qt::StrongFocus : Qt::TabFocus);
        // the panel's numbers were made for another font: the whole label
        // shows, as far as the panel reaches
        const int needed = cv.kind == CTRL_COMMAND_BUTTON
                               ? b->fontMetrics().horizontalAdvance(b->text().remove('&')) + 12
                               : b->sizeHint().width();
        // Without a parent, nothing limits the growth.
        const int room = b->parentWidget() ? b->parentWidget()->width() - left : needed;
        if (needed > width)
            b->resize(std::max(width, std::min(needed, room)), height);
        break;
    }
    case CTRL_RING:
    case CTRL_LIST:
    case CTRL_TREE: {
        // The index stays -1 when the model gives none; for a ring that clears the current choice.
        int index = -1;
        GetCtrlIndex(p, id, &index);
        if (cv.kind == CTRL_RING) {
            static_cast<QComboBox *>(w)->setCurrentIndex(index);
        } else if (cv.kind == CTRL_LIST) {
            auto *l = static_cast<QListWidget *>(w);
            // Compared first, so an unchanged row is not set again.
            if (l->currentRow() != index)
                l->setCurrentRow(index);
        } else {
            auto *t = static_cast<QTreeWidget *>(w);
            // cv.items maps the model's index to the tree item in display order. An index out of
            // range leaves the current row as it is.
            QTreeWidgetItem *item = index >= 0 && index < static_cast<int>(cv.items.size()) ? cv.items[index] : nullptr;
            if (item && t->currentItem() != item)
                t->setCurrentItem(item);
            t->setHeaderHidden(false);
        }
        break;
    }
    case CTRL_PICTURE: {
        auto *l = static_cast<QLabel *>(w);
        QString name = Q(CtrlAttrText(p, id, ATTR_IMAGE_FILE));
        // The image takes the control's smaller side, at least 8 pixels; for example, 40 by 24
        // gives 24.
        l->setPixmap(NamedPixmap(name, std::max(8, std::min(width, height))));
        break;
    }
    case CTRL_TAB: {
        // The pages come first, so the tab bar measured below already holds the current labels.
        SyncTabPages(cv);
        // only the page labels take the font, not the pages
        auto *tab = static_cast<QTabWidget *>(w);
        QFont font = QApplication::font();
        ui::MetaFont meta;
        if (ui::FindMetaFont(CtrlAttrText(p, id, ATTR_LABEL_FONT), &meta)) {
            // The family is taken only when that font really exists: QFontInfo reports the family
            // that was resolved, which differs when it is missing. The size and styles apply
            // either way.
            if (!meta.baseFont.empty() && QFontInfo(QFont(Q(meta.baseFont))).family() == Q(meta.baseFont))
                font.setFamily(Q(meta.baseFont));
            font.setPointSize(meta.pointSize);
            font.setBold(meta.bold);
            font.setItalic(meta.italic);
            font.setUnderline(meta.underline);
            font.setStrikeOut(meta.strikeout);
        }
        // every page label shows without scrolling: a smaller font when needed
        QTabBar *bar = tab->tabBar();
        // Shrinks by half a point at a time until the bar's size hint fits in the widget's width
        // less 4 pixels, stopping at 6 points; for example, 9 pt that needs two steps ends at 8
        // pt.
        for (;;) {
            bar->setFont(font);
            if (font.pointSizeF() <= 6 || bar->sizeHint().width() <= tab->width() - 4)
                break;
            font.setPointSizeF(font.pointSizeF() - 0.5);
        }
        break;
    }
    default:
        break;
    }
    // Visibility is set after the content, and SyncCaption follows so the caption takes the new
    // visibility.
    w->setVisible(visible);
    SyncCaption(cv);
}

void ViewImpl::SyncTabPages(CtrlView &cv)
{
    auto *tab = qobject_cast<QTabWidget *>(cv.widget.data());
    if (!tab)
        return;
    // syncing_ is raised across the tab changes and then restored to its earlier value rather than
    // cleared, so a call inside another sync keeps the outer flag.
    bool was = syncing_;
    syncing_ = true;
    // want keeps the model's page order, but only for pages whose widget has been built.
    std::vector<int> pages = ui::TabPages(cv.panel, cv.id);
    std::vector<QWidget *> want;
    for (int page : pages)
        if (auto it = panels_.find(page); it != panels_.end() && it->second.widget)
            want.push_back(it->second.widget);
    // Removal walks backwards, so removing a tab does not shift the indices still to visit.
    for (int i = tab->count() - 1; i >= 0; --i)
        if (std::find(want.begin(), want.end(), tab->widget(i)) == want.end())
            tab->removeTab(i);
    // Positions before i are already right, so a wanted page found elsewhere is moved to i. The
    // title is set on every pass, so a renamed panel shows its new title.
    for (size_t i = 0; i < want.size(); ++i) {
        int at = tab->indexOf(want[i]);
        int page = want[i]->property("vt_panel").toInt();
        QString title = Q(PanelTitle(page));
        if (at < 0)
            tab->insertTab(static_cast<int>(i), want[i], title);
        else if (at != static_cast<int>(i)) {
            tab->removeTab(at);
            tab->insertTab(static_cast<int>(i), want[i], title);
        }
        tab->setTabText(static_cast<int>(i), title);
    }
    int active = 0;
    // The page whose panel handle equals active becomes current; when none matches, the current
    // page stays.
    EasyTab_GetAttribute(cv.panel, cv.id, ATTR_EASY_TAB_ACTIVE_PANEL, &active);
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i]->property("vt_panel").toInt() == active && tab->currentIndex() != static_cast<int>(i))
            tab->setCurrentIndex(static_cast<int>(i));
    syncing_ = was;
}

}  // namespace ui::qt
