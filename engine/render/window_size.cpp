/*
 * Shrinks the logical size to the display, fitting first the width and then the height, each time
 * keeping the width-to-height ratio; for 2000 x 1000 on a 1000 x 800 display it gives 1000 x 500.
 */
#include "engine/render/window_size.hpp"

WindowSize choose_window_size(int logical_w, int logical_h, bool have_display, int display_w, int display_h) {
    WindowSize size{logical_w, logical_h};
    if (!have_display || logical_w <= 0 || logical_h <= 0) return size;
    if (size.w >= display_w) {
        double aspect = static_cast<double>(size.w) / size.h;
        size.w = display_w;
        size.h = static_cast<int>(display_w / aspect);
    }
    if (size.h >= display_h && size.h > 0) {
        double aspect = static_cast<double>(size.h) / size.w;
        size.w = static_cast<int>(display_h / aspect);
        size.h = display_h;
    }
    return size;
}
