#pragma once
// The keyboard handed back when a window that has it closes.
//
// X gives the focus of an unmapped top-level window to its parent, the root
// window. Without a window manager nobody passes it on, and the keys reach
// no window of the program until the user clicks one. So every window of
// the application is watched, the program's panels and boxes as well as
// the dialogs Qt opens itself (a print dialog's printer properties, a file
// dialog's questions): one that closes with the keyboard hands it to the
// window it belongs to.
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace ui::qt {

class KeyboardHandBack : public QObject {
public:
    // preferred: the window a closing one hands the keyboard to first
    // (null: its owner); asked only while the closing window is still known
    using Preferred = std::function<QWidget *(QWidget *closing)>;

    explicit KeyboardHandBack(Preferred preferred);
    ~KeyboardHandBack() override;
    KeyboardHandBack(const KeyboardHandBack &) = delete;
    KeyboardHandBack &operator=(const KeyboardHandBack &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *Heir(QWidget *closing) const;

    Preferred preferred_;
};

}  // namespace ui::qt
