// Pictures of panels: the shot asked for at start-up and saved images, as
// the X server shows them.
#include "platform/ui/qt/view.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace ui::qt {

void ViewImpl::MaybeScreenshot(PanelView &pv)
{
    if (screenshotPath_.isEmpty() || screenshotDone_)
        return;
    screenshotDone_ = true;
    int panel = pv.handle;
    // after the first layout, with the widgets filled
    QTimer::singleShot(200, this, [this, panel] {
        ApplyNow();
        if (!SavePanelImage(panel, screenshotPath_))
            qWarning("could not write the screenshot %s", qPrintable(screenshotPath_));
    });
}

bool ViewImpl::SavePanelImage(int panel, const QString &path)
{
    QWidget *w = PanelWidgetOf(panel);
    if (!w)
        return false;
    w->ensurePolished();
    // toolbars and tab widgets lay out from posted requests
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QPixmap shot;
    if (QGuiApplication::platformName() == "xcb" && w->isVisible()) {
        // what the X server shows in the window's place, not the widget's own drawing
        QWidget *top = w->window();
        QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (QScreen *screen = top->screen())
            shot = screen->grabWindow(0, r.x() - screen->geometry().x(), r.y() - screen->geometry().y(), r.width(),
                                      r.height());
    } else {
        shot = w->grab();
    }
    return !shot.isNull() && shot.save(path, "PNG");
}

}  // namespace ui::qt
