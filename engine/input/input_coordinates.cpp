/*
 * Maps pointer positions from the renderer's logical units into canvas units. It removes the
 * letterbox offset and divides by the scale; touches are first scaled from 0..1 onto the output
 * size. It also builds the grid extents handed to the script layer: either the bare canvas, or,
 * for allscreen, the canvas widened by the letterbox margins measured in canvas units.
 */
#include "engine/input/input_coordinates.hpp"

#include "engine/render/canvas.hpp"

namespace {

// In 32-bit floats, as the renderer computes its own positions, so that a
// pointer over a drawn edge lands on the same canvas unit.
int to_canvas(float value, float scale, int offset) {
    // The offset is divided separately rather than subtracted before dividing. With scale 2 and
    // offset 40, a value of 100 gives 50 - 20 = 30 before canvas_truncate.
    return canvas_truncate(value / scale - static_cast<float>(offset) / scale);
}

}  // namespace

CanvasPoint input_mouse_to_canvas(const InputCanvas& c, int x, int y) {
    return {to_canvas(static_cast<float>(x), c.scale, c.offset_x), to_canvas(static_cast<float>(y), c.scale, c.offset_y)};
}

CanvasPoint input_touch_to_canvas(const InputCanvas& c, float x, float y) {
    int px = canvas_truncate(static_cast<float>(c.output_w) * x);
    int py = canvas_truncate(static_cast<float>(c.output_h) * y);
    return input_mouse_to_canvas(c, px, py);
}

DeviceAndRenderSizes input_device_and_render_sizes(const InputCanvas& c, bool allscreen, bool centred) {
    DeviceAndRenderSizes out;
    const int w = c.logical_w, h = c.logical_h;
    if (allscreen) {
        const int qx = canvas_truncate(static_cast<float>(c.offset_x) / c.scale);
        const int qy = canvas_truncate(static_cast<float>(c.offset_y) / c.scale);
        out.ints = {centred ? -(w / 2) - qx : -qx,
                    w + qx,
                    h + qy,
                    centred ? -(h / 2) - qy : -qy,
                    canvas_truncate(static_cast<float>(c.output_w) / c.scale),
                    canvas_truncate(static_cast<float>(c.output_h) / c.scale),
                    qx,
                    qy,
                    c.output_w,
                    c.output_h};
    } else {
        out.ints = {0, w, h, 0, w, h, 0, 0, c.output_w, c.output_h};
    }
    out.native_scale = c.scale;
    out.native_scale_enum = c.scale_percent;
    return out;
}
