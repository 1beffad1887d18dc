#pragma once
// Frame lines that stay visible at fractional scale factors (a desktop at
// 125 % or 150 %). There Qt rounds the device rectangle of a child widget
// that fills its own background (a scroll area's viewport, a tab widget's
// pages) outwards, and the child paints over the parent's one-pixel frame
// line at its bottom edge.
#include <QWidget>

namespace ui::qt {

// Scroll areas (lists, trees, text boxes): the frame widget fills the text
// background itself and the viewport paints none, so no viewport covers
// the frame. Tab widgets at a fractional scale: the pages stand one pixel
// clear of the pane's bottom frame line. Other widgets are left as they are.
void KeepFrameLinesVisible(QWidget *widget);

}  // namespace ui::qt
