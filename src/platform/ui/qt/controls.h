#pragma once
// Widgets with behaviour of their own: the numeric field, whose typing the
// model does (the field shows what the model has taken), and the tree.

#include <QAbstractSpinBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace ui::qt {

class ViewImpl;

class NumericBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    NumericBox(ViewImpl *view, int panel, int control, QWidget *parent);
    // Shows the model's typing in progress, else its value.
    void ShowModel();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

private:
    void PostKey(int code);
    ViewImpl *view_;
    int panel_, control_;
};

// Tree cells: a text that does not fit runs on over the empty cells to its
// right, as a status text in the value column does over an empty unit.
class SpillingCells : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A view going away stops the numeric refreshes still queued for it.
void ForgetNumericRefresh(ViewImpl *view);

// Tree items carry their model index in this role.
constexpr int kIndexRole = Qt::UserRole + 1;

}  // namespace ui::qt
