// Which control has the keyboard: the program's own choice made after a
// window shows wins over the focus the view gave the window as it showed,
// and what the user does (Tab) still moves the model's focus.
#include "support/qt_fixture.h"

#include <QLineEdit>

#include <string>

namespace {

class QtFocus : public QtViewTest {
protected:
    // Who has the focus, in the view and in the model, for a failure's message.
    std::string Where()
    {
        QWidget *f = QApplication::focusWidget();
        return "focus widget: " + (f ? f->property("vt_ctrl").toString().toStdString() : std::string("none")) +
               ", model: panel " + std::to_string(GetActivePanel()) + " control " +
               std::to_string(GetActiveCtrl(panel)) + " (first " + std::to_string(first) + ", chosen " +
               std::to_string(chosen) + ")";
    }
    int panel = 0, first = 0, chosen = 0;
};

TEST_F(QtFocus, TheProgramsChoiceAfterAShowWinsAndTheUsersStillReachesTheModel)
{
    panel = NewPanel(0, "Edit", 60, 60, 160, 300);
    first = NewCtrl(panel, CTRL_STRING, 0, "First", 20, 20);
    chosen = NewCtrl(panel, CTRL_STRING, 0, "Chosen", 70, 20);
    DisplayPanel(panel);
    // The view shows the window and gives it the keyboard in its first
    // input before the model has taken any input; the program then chooses
    // its field, as a command that shows a window and then picks one does.
    view->ApplyChanges();
    SetActivePanel(panel);
    SetActiveCtrl(panel, chosen);
    auto *chosenEdit = qobject_cast<QLineEdit *>(view->CtrlWidget(panel, chosen));
    auto *firstEdit = qobject_cast<QLineEdit *>(view->CtrlWidget(panel, first));
    ASSERT_TRUE(chosenEdit && firstEdit);
    ASSERT_TRUE(Until([&] { return chosenEdit->window()->isActiveWindow() && chosenEdit->hasFocus(); }))
        << Where();
    Settle();
    EXPECT_EQ(GetActivePanel(), panel) << Where();
    EXPECT_EQ(GetActiveCtrl(panel), chosen) << Where();
    ASSERT_EQ(QApplication::focusWidget(), chosenEdit) << Where();

    // keys typed where the focus is reach the chosen field
    TypeText(QApplication::focusWidget(), "42");
    PressKey(QApplication::focusWidget(), Qt::Key_Return);
    char text[16] = "";
    ASSERT_TRUE(Until([&] { return GetCtrlVal(panel, chosen, text, sizeof text) == 0 && std::string(text) == "42"; }))
        << text << "; " << Where();

    // the user's Tab and Shift+Tab move the model's focus
    PressKey(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(Until([&] { return GetActiveCtrl(panel) == first && firstEdit->hasFocus(); })) << Where();
    PressKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(Until([&] { return GetActiveCtrl(panel) == chosen && chosenEdit->hasFocus(); })) << Where();
}

}  // namespace
