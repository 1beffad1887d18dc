/*
 * Answers two questions about an X11 display through xcb on the connection Qt already holds:
 * whether a window manager has announced itself on the root window, and whether keyboard focus
 * sits on no program window. Without xcb support, or off X11, both fall back to fixed answers.
 * Each query is a blocking round trip to the server, and replies are freed with std::free through
 * unique_ptr.
 */
#include "platform/ui/qt/wm.h"

#include <QGuiApplication>

#ifdef VELTRANO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace ui::qt {

bool WindowManagerRuns()
{
#ifdef VELTRANO_HAVE_XCB
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return true;
    using Reply = std::unique_ptr<void, decltype(&std::free)>;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    // With only_if_exists set to 1 the atom is not created; if nothing interned it, the reply is
    // XCB_ATOM_NONE and no window manager can have set the property.
    Reply atom(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(name), name), nullptr), &std::free);
    auto *a = static_cast<xcb_intern_atom_reply_t *>(atom.get());
    if (!a || a->atom == XCB_ATOM_NONE)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Reads at most one 32-bit item of type WINDOW from the first screen's root; a value of at
    // least 4 bytes (one window id) counts as a running window manager.
    Reply prop(xcb_get_property_reply(
                   c, xcb_get_property(c, 0, screen->root, a->atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
               &std::free);
    auto *p = static_cast<xcb_get_property_reply_t *>(prop.get());
    return p && p->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(p) >= 4;
#else
    return true;
#endif
}

bool KeyboardOnNoWindow()
{
#ifdef VELTRANO_HAVE_XCB
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    // the reply comes after every request sent before it, an unmap included
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    if (!focus)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // A focus of none, pointer-root or the root window itself all mean that no program window
    // holds the keys.
    return focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
           (screen && focus->focus == screen->root);
#else
    return false;
#endif
}

}  // namespace ui::qt
