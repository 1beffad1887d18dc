#include "platform/ui/qt/onscreen.h"

#include "platform/ui/qt/wm.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace ui::qt {

namespace {

// The distance that moves [from, to] into [lowest, highest]; its start
// wins where it does not fit.
int Into(int from, int to, int lowest, int highest)
{
    int d = 0;
    if (to > highest)
        d = highest - to;
    if (from + d < lowest)
        d = lowest - from;
    return d;
}

// Waits on the window's first exposure: by then the window manager has
// framed it and told the frame's extents.
class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWidget *window) : QObject(window), window_(window)
    {
        setObjectName("vt_frame_keeper");
        window->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !static_cast<QWindow *>(watched)->isExposed())
            return false;
        watched->removeEventFilter(this);
        if (window_ && !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            if (const QScreen *screen = window_->screen()) {
                const QRect free = screen->availableGeometry(), frame = window_->frameGeometry();
                const QPoint by(Into(frame.left(), frame.right(), free.left(), free.right()),
                                Into(frame.top(), frame.bottom(), free.top(), free.bottom()));
                if (!by.isNull())
                    window_->setGeometry(window_->geometry().translated(by));
            }
        deleteLater();
        return false;
    }

private:
    QPointer<QWidget> window_;
};

}  // namespace

void KeepFrameOnScreen(QWidget *window)
{
    // (only an X window manager frames it; other displays tell no frame)
    if (!window || !window->isWindow() || QGuiApplication::platformName() != "xcb" || !WindowManagerRuns() ||
        window->findChild<FrameKeeper *>("vt_frame_keeper", Qt::FindDirectChildrenOnly))
        return;
    window->winId();   // its window handle, watched from now on
    new FrameKeeper(window);
}

}  // namespace ui::qt
