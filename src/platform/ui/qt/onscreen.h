#pragma once
// A window's frame kept on the screen.
//
// The program's place of a window is its client area's, as a start without
// a window manager shows and stores it. A window manager puts its frame
// around that place, the title bar above it, so a place near the screen's
// edge (top 2, left 2) would leave the title bar off the screen. Once the
// window is on the screen with its frame, it moves just as far as its whole
// frame needs to lie on the screen's free area.
class QWidget;

namespace ui::qt {

// For a top-level window about to be shown, not maximised; once, at the
// first time it is exposed. Nothing without a window manager.
void KeepFrameOnScreen(QWidget *window);

}  // namespace ui::qt
