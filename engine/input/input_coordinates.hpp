// Window positions into canvas coordinates (origin top-left, y down; the
// script layer flips y), and the grid sizes reported to the script layer
// when the canvas scaling changes. Pure functions over a snapshot of the
// canvas transform.
#pragma once

#include <array>

struct InputCanvas {
    float scale = 1.0f;          // renderer units per canvas unit
    int offset_x = 0;            // letterbox, renderer units
    int offset_y = 0;
    int output_w = 1280;         // the renderer's logical size
    int output_h = 720;
    int scale_percent = 100;
    int logical_w = 1280;        // the canvas
    int logical_h = 720;
};

struct CanvasPoint {
    int x = 0;
    int y = 0;
};

// A mouse position in renderer units (SDL has already mapped window pixels
// into the renderer's logical size).
CanvasPoint input_mouse_to_canvas(const InputCanvas& c, int x, int y);
// A touch in SDL's normalised 0..1 coordinates of the output.
CanvasPoint input_touch_to_canvas(const InputCanvas& c, float x, float y);

// The twelve values of device_and_render_sizes, in argument order; the
// last-but-one (native_scale) is the only float.
struct DeviceAndRenderSizes {
    std::array<int, 10> ints{};  // allscreen_left .. native_height
    float native_scale = 1.0f;
    int native_scale_enum = 100;
};

// centred: the grid's origin sits in the middle of the canvas. The canvas's
// own size stands in for the landscape constants, so portrait games get
// their real extents.
DeviceAndRenderSizes input_device_and_render_sizes(const InputCanvas& c, bool allscreen, bool centred);
