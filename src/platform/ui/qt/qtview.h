#pragma once
// The real window: a Qt 6 Widgets view of the user-interface model.
//
// The program's main makes one QtView before it builds its panels and keeps
// it until the loop has ended:
//
//     int main(int argc, char **argv)
//     {
//         ui::qt::QtView view(argc, argv);
//         ... build panels, RunUserInterface() ...
//     }
//
// The view creates the QApplication when none exists, subscribes to model
// changes (applied on the GUI thread, coalesced per burst), turns user input
// into model events, answers popups with Qt dialogs, and hooks the model's
// loop wait into Qt's event loop: RunUserInterface and ProcessSystemEvents on
// the GUI thread keep the windows responsive, and model callbacks run from
// them. The calling thread becomes the user-interface thread.
//
// With VELTRANO_SCREENSHOT=<file.png> set, the first top-level panel shown is
// written to that file once it has been laid out.

#include <string>

class QWidget;

namespace ui::qt {

class ViewImpl;

class QtView {
public:
    QtView(int &argc, char **argv);
    QtView();   // for a QApplication made by the caller (or one without arguments)
    ~QtView();
    QtView(const QtView &) = delete;
    QtView &operator=(const QtView &) = delete;

    // Drains the model's pending changes and applies them to the widgets now
    // (they are otherwise applied shortly after the model changed). GUI thread.
    void ApplyChanges();

    // The widget showing a panel or a control, null when not shown (yet).
    QWidget *PanelWidget(int panel) const;
    QWidget *CtrlWidget(int panel, int control) const;

    // Renders a panel (with its menu bar, toolbar and child pages) to a PNG.
    bool SavePanelImage(int panel, const std::string &path);

private:
    ViewImpl *impl_;
    bool ownsApp_;
};

}  // namespace ui::qt
