#include "platform/ui/qt/frames.h"

#include <QAbstractScrollArea>
#include <QStackedWidget>
#include <QTabWidget>

#include <cmath>

namespace ui::qt {

void KeepFrameLinesVisible(QWidget *widget)
{
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget)) {
        area->setBackgroundRole(QPalette::Base);
        area->setAutoFillBackground(true);
        area->viewport()->setAutoFillBackground(false);
    } else if (auto *tab = qobject_cast<QTabWidget *>(widget)) {
        // the stack itself paints nothing: the margin shows the pane; at
        // whole scale factors the pages fit exactly and keep their size
        const qreal ratio = tab->devicePixelRatioF();
        if (ratio == std::floor(ratio))
            return;
        if (auto *stack = tab->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly))
            stack->setContentsMargins(0, 0, 0, 1);
    }
}

}  // namespace ui::qt
