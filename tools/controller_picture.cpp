// Draws korvex-controller.png, the gamepad of the controller configuration
// screen: 1280 x 720 with a transparent background, so the screen's white
// page shows round it. Every part sits under the red frame the screen draws
// for it (the corners in script/controller_config/parts.rb): a frame's
// centre always falls on its part.
//
// Regenerate after a change (the build checks the committed file matches):
//   build/korvex_controller_picture engine/assets/korvex-controller.png
//
// Shapes are signed distance functions in canvas units (y up, origin at the
// bottom left, as the script layer places the frames), filled with a
// one-pixel soft edge and painted back to front.
#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Colour {
    float r, g, b;
};

// Distance from the point to the shape's edge, negative inside.
using Shape = std::function<float(float x, float y)>;

Shape circle(float cx, float cy, float radius) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

Shape rounded_rect(float cx, float cy, float half_w, float half_h, float radius) {
    return [=](float x, float y) {
        float qx = std::fabs(x - cx) - (half_w - radius);
        float qy = std::fabs(y - cy) - (half_h - radius);
        float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

// Union with a rounded seam, so the grips and the crest grow out of the body.
Shape smooth_union(std::vector<Shape> shapes, float k) {
    return [=](float x, float y) {
        float d = shapes[0](x, y);
        for (size_t i = 1; i < shapes.size(); i++) {
            float e = shapes[i](x, y);
            float h = std::clamp(0.5f + 0.5f * (e - d) / k, 0.0f, 1.0f);
            d = e + (d - e) * h - k * h * (1.0f - h);
        }
        return d;
    };
}

Shape united(std::vector<Shape> shapes) {
    return [=](float x, float y) {
        float d = shapes[0](x, y);
        for (size_t i = 1; i < shapes.size(); i++) d = std::min(d, shapes[i](x, y));
        return d;
    };
}

Shape grown(Shape shape, float by) {
    return [=](float x, float y) { return shape(x, y) - by; };
}

Shape moved(Shape shape, float dx, float dy) {
    return [=](float x, float y) { return shape(x - dx, y - dy); };
}

// Premultiplied RGBA in floats, 0..1.
struct Canvas {
    std::vector<float> px = std::vector<float>(size_t{kWidth} * kHeight * 4, 0.0f);

    // Paints colour where the shape is, with `opacity`; softness widens the
    // edge (1 is a crisp anti-aliased edge).
    void fill(const Shape& shape, Colour c, float opacity = 1.0f, float softness = 1.0f) {
        for (int row = 0; row < kHeight; row++) {
            const float y = kHeight - row - 0.5f;
            for (int col = 0; col < kWidth; col++) {
                const float x = col + 0.5f;
                float coverage = std::clamp(0.5f - shape(x, y) / softness, 0.0f, 1.0f) * opacity;
                if (coverage <= 0.0f) continue;
                float* p = &px[(size_t{static_cast<size_t>(row)} * kWidth + col) * 4];
                p[0] = c.r / 255.0f * coverage + p[0] * (1.0f - coverage);
                p[1] = c.g / 255.0f * coverage + p[1] * (1.0f - coverage);
                p[2] = c.b / 255.0f * coverage + p[2] * (1.0f - coverage);
                p[3] = coverage + p[3] * (1.0f - coverage);
            }
        }
    }

    // A filled shape with a dark rim of the given width.
    void outlined(const Shape& shape, Colour inside, Colour rim, float width) {
        fill(shape, rim);
        fill(grown(shape, -width), inside);
    }

    std::vector<unsigned char> rgba() const {
        std::vector<unsigned char> out(px.size());
        for (size_t i = 0; i < px.size(); i += 4) {
            const float a = px[i + 3];
            for (int k = 0; k < 3; k++) {
                float straight = a > 0.0f ? px[i + k] / a : 0.0f;
                out[i + k] = static_cast<unsigned char>(std::lround(std::clamp(straight, 0.0f, 1.0f) * 255.0f));
            }
            out[i + 3] = static_cast<unsigned char>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
        }
        return out;
    }
};

// The centre of a part's 41 x 41 frame whose corner is (x, y).
struct Point {
    float x, y;
};
Point part(float x, float y) { return {x + 20.5f, y + 20.5f}; }

const Colour kRim{54, 58, 66};
const Colour kBody{226, 229, 235};
const Colour kRecess{206, 210, 218};
const Colour kDark{84, 90, 102};
const Colour kCap{128, 135, 148};
const Colour kCapTop{146, 153, 166};
const Colour kSmall{112, 118, 130};
const Colour kA{88, 170, 100};
const Colour kB{214, 92, 80};
const Colour kX{80, 130, 205};
const Colour kY{228, 192, 72};

void draw_shoulder(Canvas* c, Point bumper, Point trigger) {
    // The trigger stands behind the bumper, the bumper behind the body.
    c->outlined(rounded_rect(trigger.x, trigger.y - 4, 55, 29, 18), kDark, kRim, 3);
    c->outlined(rounded_rect(bumper.x, bumper.y - 8, 76, 24, 14), kCap, kRim, 3);
}

void draw_stick(Canvas* c, Point centre) {
    c->outlined(circle(centre.x, centre.y, 55), kDark, kRim, 3);
    c->outlined(circle(centre.x, centre.y, 26), kCap, kRim, 2);
    c->fill(circle(centre.x, centre.y, 17), kCapTop);
}

void draw_dpad(Canvas* c, Point centre) {
    c->fill(circle(centre.x, centre.y, 80), kRecess);
    Shape cross = united({rounded_rect(centre.x, centre.y, 64, 21, 6), rounded_rect(centre.x, centre.y, 21, 64, 6)});
    c->outlined(cross, kDark, kRim, 3);
    c->fill(circle(centre.x, centre.y, 9), kCap);
}

void draw_face_buttons(Canvas* c) {
    const Point a = part(919, 282), b = part(960, 323), x = part(878, 323), y = part(919, 365);
    c->fill(circle(a.x, (a.y + y.y) / 2, 84), kRecess);
    const std::pair<Point, Colour> buttons[] = {{a, kA}, {b, kB}, {x, kX}, {y, kY}};
    for (const auto& [p, colour] : buttons) c->outlined(circle(p.x, p.y, 19), colour, kRim, 3);
}

void draw_middle_buttons(Canvas* c) {
    const Point back = part(570, 402), guide = part(619, 448), start = part(669, 402);
    c->outlined(rounded_rect(back.x, back.y, 21, 10, 10), kSmall, kRim, 2);
    c->outlined(rounded_rect(start.x, start.y, 21, 10, 10), kSmall, kRim, 2);
    c->outlined(circle(guide.x, guide.y, 22), kDark, kRim, 3);
    c->fill(circle(guide.x, guide.y, 12), kCapTop);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    Canvas c;
    draw_shoulder(&c, part(263, 465), part(263, 503));
    draw_shoulder(&c, part(977, 465), part(977, 503));

    Shape body = smooth_union({rounded_rect(640, 332, 415, 138, 100), circle(640, 452, 56), circle(340, 215, 105),
                               circle(940, 215, 105)},
                              30);
    c.fill(moved(body, 0, -8), {0, 0, 0}, 0.16f, 10.0f);
    c.outlined(body, kBody, kRim, 4);

    draw_dpad(&c, part(318, 322));
    draw_stick(&c, part(466, 246));
    draw_stick(&c, part(772, 246));
    draw_face_buttons(&c);
    draw_middle_buttons(&c);

    std::vector<unsigned char> rgba = c.rgba();
    unsigned error = lodepng::encode(argv[1], rgba, kWidth, kHeight);
    if (error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], lodepng_error_text(error));
        return 1;
    }
    return 0;
}
