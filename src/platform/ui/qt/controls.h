#pragma once
// Widgets with behaviour of their own: the numeric field, whose typing the
// model does (the field shows what the model has taken), and the tree.

#include <QAbstractSpinBox>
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

// A view going away stops the numeric refreshes still queued for it.
void ForgetNumericRefresh(ViewImpl *view);

// Tree items carry their model index in this role.
constexpr int kIndexRole = Qt::UserRole + 1;

}  // namespace ui::qt
