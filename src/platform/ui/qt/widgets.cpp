// The widget factory: one Qt widget for each kind of control, wired to
// post the user's doing to the model.
#include "platform/ui/qt/controls.h"
#include "platform/ui/qt/frames.h"
#include "platform/ui/qt/view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace ui::qt {

// Builds the Qt widget for one control according to its kind, connects the widget's signals to the
// Post* calls that hand user actions to the model, and records the result in ctrls_ under the
// (panel, control) key.
void ViewImpl::CreateCtrl(PanelView &pv, int control, int kind)
{
    // Kinds with no case below, such as timers and toolbar items, still get an entry whose widget
    // is null, so later lookups by (panel, control) find the control either way.
    CtrlView cv;
    cv.panel = pv.handle;
    cv.id = control;
    cv.kind = kind;
    QWidget *parent = pv.widget;
    int panel = pv.handle;
    QWidget *w = nullptr;
    switch (kind) {
    case CTRL_NUMERIC:
        w = new NumericBox(this, panel, control, parent);
        break;
    case CTRL_STRING:
    case CTRL_PASSWORD: {
        auto *e = new QLineEdit(parent);
        if (kind == CTRL_PASSWORD)
            e->setEchoMode(QLineEdit::Password);
        // right clicks belong to the program
        e->setContextMenuPolicy(Qt::NoContextMenu);
        // textEdited fires only on user edits, not on setText, so values the view writes into the
        // field are not posted back as typing.
        connect(e, &QLineEdit::textEdited, this,
                [this, panel, control](const QString &text) { PostTyped(panel, control, text); });
        w = e;
        break;
    }
    case CTRL_TEXT_BOX: {
        auto *t = new QPlainTextEdit(parent);
        t->setContextMenuPolicy(Qt::NoContextMenu);
        // in a dialog Tab leaves the text for the buttons (Ctrl+Enter
        // accepts it: see the input)
        if (pv.role == PanelView::Role::Child)
            t->setTabChangesFocus(true);
        // textChanged also fires on setPlainText, so syncing_ and the read-only check keep text
        // written by the view from being posted as if the user typed it.
        connect(t, &QPlainTextEdit::textChanged, this, [this, t, panel, control] {
            if (!syncing_ && !t->isReadOnly())
                PostTyped(panel, control, t->toPlainText());
        });
        w = t;
        break;
    }
    case CTRL_TEXT_MSG:
        w = new QLabel(parent);
        break;
    case CTRL_COMMAND_BUTTON: {
        auto *b = new QPushButton(parent);
        connect(b, &QPushButton::clicked, this, [panel, control] { ui::PostCommit(panel, control); });
        w = b;
        break;
    }
    case CTRL_TOGGLE_BUTTON:
    case CTRL_CHECK_BOX: {
        // Check box and toggle button differ only in the widget chosen by kind; both are checkable
        // and post 1 or 0 from clicked(bool).
        QAbstractButton *b = kind == CTRL_CHECK_BOX ? static_cast<QAbstractButton *>(new QCheckBox(parent))
                                                     : new QPushButton(parent);
        b->setCheckable(true);
        connect(b, &QAbstractButton::clicked, this,
                [panel, control](bool on) { ui::PostValue(panel, control, on ? 1 : 0); });
        w = b;
        break;
    }
    case CTRL_RING: {
        auto *r = new QComboBox(parent);
        connect(r, &QComboBox::activated, this, [this, panel, control](int index) {
            if (!syncing_)
                ui::PostSelectIndex(panel, control, index);
        });
        w = r;
        break;
    }
    case CTRL_LIST: {
        auto *l = new QListWidget(parent);
        // currentRowChanged reports -1 when the list is cleared or has no current row; that case
        // is dropped instead of posted.
        connect(l, &QListWidget::currentRowChanged, this, [this, panel, control](int row) {
            if (!syncing_ && row >= 0)
                ui::PostSelectIndex(panel, control, row);
        });
        // itemChanged fires on any change to an item, including its text, so the current check
        // state is posted each time it fires outside syncing_.
        connect(l, &QListWidget::itemChanged, this, [this, l, panel, control](QListWidgetItem *item) {
            if (!syncing_)
                ui::PostCheckItem(panel, control, l->row(item), item->checkState() == Qt::Checked);
        });
        connect(l, &QListWidget::itemDoubleClicked, this, [l, panel, control](QListWidgetItem *item) {
            ui::PostClick(panel, control, EVENT_LEFT_DOUBLE_CLICK, l->row(item), 0);
        });
        w = l;
        break;
    }
    case CTRL_TREE: {
        auto *t = new QTreeWidget(parent);
        t->setItemDelegate(new SpillingCells(t));
        t->setUniformRowHeights(true);
        t->setContextMenuPolicy(Qt::CustomContextMenu);
        t->header()->setStretchLastSection(false);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setExpandsOnDoubleClick(false);
        // Each tree item carries its model index in kIndexRole on column 0, so events report that
        // index regardless of where the item sits; a null item (empty space) gives -1.
        auto index = [](QTreeWidgetItem *item) { return item ? item->data(0, kIndexRole).toInt() : -1; };
        connect(t, &QTreeWidget::itemClicked, this, [panel, control, index](QTreeWidgetItem *item, int col) {
            ui::PostClick(panel, control, EVENT_LEFT_CLICK, index(item), col);
        });
        connect(t, &QTreeWidget::itemDoubleClicked, this, [panel, control, index](QTreeWidgetItem *item, int col) {
            ui::PostClick(panel, control, EVENT_LEFT_DOUBLE_CLICK, index(item), col);
        });
        // Clearing menuAt_ makes a menu opened for this click appear at the mouse; over empty
        // space the index is -1 and the column 0.
        connect(t, &QTreeWidget::customContextMenuRequested, this, [this, t, panel, control, index](const QPoint &pos) {
            menuAt_.reset();   // at the mouse
            QTreeWidgetItem *item = t->itemAt(pos);
            ui::PostClick(panel, control, EVENT_RIGHT_CLICK, index(item), item ? t->columnAt(pos.x()) : 0);
        });
        // The model's active item is read first, so a current-item change that matches it is not
        // echoed back; items without an index (-1) are ignored.
        connect(t, &QTreeWidget::currentItemChanged, this,
                [this, panel, control, index](QTreeWidgetItem *item, QTreeWidgetItem *) {
                    int i = index(item);
                    int current = -1;
                    GetActiveTreeItem(panel, control, &current);
                    if (!syncing_ && i >= 0 && i != current)
                        ui::PostSelectIndex(panel, control, i);
                });
        connect(t, &QTreeWidget::itemExpanded, this, [this, panel, control, index](QTreeWidgetItem *item) {
            if (!syncing_)
                ui::PostItemExpanded(panel, control, index(item), true);
        });
        connect(t, &QTreeWidget::itemCollapsed, this, [this, panel, control, index](QTreeWidgetItem *item) {
            if (!syncing_)
                ui::PostItemExpanded(panel, control, index(item), false);
        });
        // Only the check box in column 0 of a checkable item is reported; changes to other columns
        // are ignored.
        connect(t, &QTreeWidget::itemChanged, this, [this, panel, control, index](QTreeWidgetItem *item, int col) {
            if (!syncing_ && col == 0 && (item->flags() & Qt::ItemIsUserCheckable))
                ui::PostCheckItem(panel, control, index(item), item->checkState(0) == Qt::Checked);
        });
        w = t;
        break;
    }
    case CTRL_PICTURE: {
        auto *p = new QLabel(parent);
        p->setAlignment(Qt::AlignCenter);
        w = p;
        break;
    }
    case CTRL_TAB: {
        auto *tab = new QTabWidget(parent);
        connect(tab, &QTabWidget::currentChanged, this, [this, panel, control](int index) {
            if (!syncing_ && index >= 0)
                ui::PostTabChange(panel, control, index);
        });
        w = tab;
        break;
    }
    case CTRL_CANVAS:
    case CTRL_DECORATION: {
        auto *f = new QFrame(parent);
        // A canvas gets no frame, a decoration a box.
        f->setFrameShape(kind == CTRL_DECORATION ? QFrame::Box : QFrame::NoFrame);
        // a frame drawn around controls lets the mouse through to them
        if (kind == CTRL_DECORATION)
            f->setAttribute(Qt::WA_TransparentForMouseEvents);
        w = f;
        break;
    }
    default:
        break;   // timers have no face; toolbar items live in their strip
    }
    // Every part is tagged with the panel and control handles and filtered by this view, so the
    // view's event filter can map a mouse event to its control. The tree's viewport is left
    // untagged.
    if (w) {
        // mouse presses land on the inner widgets of some controls
        std::vector<QWidget *> parts{w};
        if (auto *n = qobject_cast<NumericBox *>(w))
            parts.push_back(n->findChild<QLineEdit *>());
        else if (auto *area = qobject_cast<QAbstractScrollArea *>(w); area && kind != CTRL_TREE)
            parts.push_back(area->viewport());
        for (QWidget *part : parts) {
            part->setProperty("vt_panel", panel);
            part->setProperty("vt_ctrl", control);
            part->installEventFilter(this);
        }
        KeepFrameLinesVisible(w);
        w->show();
        // made after the controls it frames, it still lies below them
        if (kind == CTRL_DECORATION)
            w->lower();
    }
    cv.widget = w;
    // Assigning through operator[] replaces any earlier entry for the same (panel, control).
    ctrls_[{panel, control}] = cv;
}

}  // namespace ui::qt
