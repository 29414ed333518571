// The boot-time window size: the logical canvas size, shrunk to fit display 0
// while keeping the canvas's shape.
#pragma once

struct WindowSize {
    int w;
    int h;
};

// Without display bounds the logical size is used unchanged.
WindowSize choose_window_size(int logical_w, int logical_h, bool have_display, int display_w, int display_h);
