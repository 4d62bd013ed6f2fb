#pragma once

class QWidget;

namespace maralen {

// Views a screen has set aside to delete in slices. Hiding thousands of
// views at once tells each of them, for more than a frame; a view set aside
// stays shown, placed where nothing paints it, and is out of sight for
// good: the views under it take it for hidden and do no work for a change
// they will never show.
//
// Marks `root` and every view under it, until `root` is destroyed.
void setViewsAside(QWidget* root);
// True for a view under (or at) a root set aside.
bool isSetAside(const QWidget* view);
// Hidden, or set aside: what a view does only in sight waits.
bool isOutOfSight(const QWidget* view);

}  // namespace maralen
