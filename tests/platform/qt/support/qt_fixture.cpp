/*
 * Creates one QApplication for the whole run, a fresh model and QtView for each test, and helpers
 * that send synthetic mouse and key events straight to widgets. SetUp resets the model before it
 * builds the view, and TearDown drops the view before it resets the model again. Each test
 * therefore starts with no panels. Until is where tests wait: each pass runs Qt's queue, then the
 * model's events, then the view's pending changes, and only then checks the condition.
 */
#include "qt_fixture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>

#include <chrono>
#include <thread>

namespace {
// QApplication keeps references to argc and argv, so they sit at namespace scope and outlive every
// SetUp call.
int g_argc = 1;
char g_arg0[] = "test_platform_qt";
char *g_argv[] = {g_arg0, nullptr};
}  // namespace

void QtViewTest::SetUp()
{
    if (!QApplication::instance())
        new QApplication(g_argc, g_argv);   // kept for the whole run
    ui::ResetModel();
    view = std::make_unique<ui::qt::QtView>();
}

void QtViewTest::TearDown()
{
    // The view goes first, while the model it shows still holds its panels; the final
    // processEvents runs any deletions the teardown posted.
    view.reset();
    ui::ResetModel();
    QCoreApplication::processEvents();
}

bool QtViewTest::Until(const std::function<bool()> &cond, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        QCoreApplication::processEvents();
        ProcessSystemEvents();
        view->ApplyChanges();
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        // The 2 ms sleep keeps the poll from spinning; with the default 5000 ms, the condition is
        // checked about every 2 ms plus one processing pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void QtViewTest::Settle(int ms)
{
    // A condition that never holds turns Until into a timed pump that always returns false after
    // ms.
    Until([] { return false; }, ms);
}

void ClickAt(QWidget *w, QPoint at, Qt::MouseButton button, bool dbl)
{
    QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
    // A double click follows the first press and release with a double-click event and a second
    // release, the order Qt itself sends.
    if (dbl) {
        QMouseEvent twice(QEvent::MouseButtonDblClick, local, global, button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &twice);
        QCoreApplication::sendEvent(w, &release);
    }
}

void ClickCentre(QWidget *w)
{
    ClickAt(w, w->rect().center());
}

void PressKey(QWidget *w, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

void TypeText(QWidget *w, const QString &text)
{
    for (QChar ch : text) {
        // The key code is the upper-case character's code, as for Qt's letter keys, while the
        // event text keeps the typed case: 'a' sends Key_A with text "a".
        int key = ch.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(w, &press);
        QCoreApplication::sendEvent(w, &release);
    }
}
