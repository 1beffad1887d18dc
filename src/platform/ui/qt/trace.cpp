// The view's trace file.
#include "platform/ui/qt/trace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ui::qt {

namespace {

struct TraceFile {
    std::mutex lock;
    std::FILE *file = nullptr;
};

TraceFile &File()
{
    // lives to the end: the view may still trace while statics go
    static TraceFile *t = [] {
        auto *made = new TraceFile;
        if (const char *path = std::getenv("VELTRANO_VIEW_TRACE"); path && *path)
            made->file = std::fopen(path, "ae");
        return made;
    }();
    return *t;
}

std::string Name(const QWidget *w)
{
    const QString title = w->windowTitle();
    return title.isEmpty() ? std::string(w->metaObject()->className()) : title.toStdString();
}

// Sees every key press as the window system hands it to a window (or to
// the focus, which may take it as a shortcut), and every window shown or
// hidden, menus too.
class Watch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The receiver first: events other threads post go to the view's own
        // object, and what they carry is only the view's to read.
        if (!watched->isWidgetType() && !watched->isWindowType())
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            if (watched != QGuiApplication::focusObject())
                break;
            [[fallthrough]];
        case QEvent::KeyPress:
            if (event->type() == QEvent::KeyPress && !watched->isWindowType())
                break;
            if (const auto *key = static_cast<QKeyEvent *>(event); !key->isAutoRepeat())
                ViewTrace(std::string(event->type() == QEvent::KeyPress ? "key " : "shortcut ") +
                          std::to_string(key->key()) + " " + std::to_string(key->modifiers().toInt()));
            else if (event->type() == QEvent::KeyPress)
                ViewTrace("repeat " + std::to_string(key->key()) + " " + std::to_string(key->modifiers().toInt()));
            break;
        case QEvent::Show:
        case QEvent::Hide:
            if (const auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow())
                ViewTrace((event->type() == QEvent::Show ? "shown " : "hidden ") + Name(w));
            break;
        default:
            break;
        }
        return false;
    }
};

}  // namespace

bool ViewTraceOn()
{
    return File().file != nullptr;
}

void ViewTrace(const std::string &line)
{
    TraceFile &t = File();
    if (!t.file)
        return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    std::lock_guard guard(t.lock);
    std::fprintf(t.file, "%lld %s\n", static_cast<long long>(ms), line.c_str());
    std::fflush(t.file);
}

void TraceKeys(QObject *owner)
{
    if (ViewTraceOn())
        QCoreApplication::instance()->installEventFilter(new Watch(owner));
}

}  // namespace ui::qt
