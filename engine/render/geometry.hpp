// The native half of Lumo::Geometry: the overlap test in single
// precision with a tolerance, and the collision search of find_collisions
// through a quad tree built and freed within one call. Plain functions on
// plain records: no interpreter, so they are testable and measurable alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A rectangle in canvas units, (x, y) its bottom-left corner.
struct GeometryRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// The tolerance intersect_rect? uses when none (or an unusable one) is given.
constexpr float kGeometryDefaultTolerance = 0.1f;

// How deep the collision quad tree (and the script's quad tree) may grow
// below its root. Past this a node keeps what reaches it in its own list:
// halving a float box 24 times reaches its precision, and a rectangle the
// children can always contain would otherwise descend forever.
constexpr int kGeometryQuadTreeMaxDepth = 24;

// The overlap test, in single precision: true when all of these hold
//   t + b.x <= (a.x + a.w) - t,  a.x + t <= (b.x + b.w) - t,
//   t + b.y <= (a.y + a.h) - t,  a.y + t <= (b.y + b.h) - t,
// so two rects intersect only when they overlap by at least 2t on both
// axes. Asked as conditions that must hold rather than ones that refuse, a
// NaN anywhere (which fails every comparison) means no overlap instead of
// overlapping everything. Inline: the searches call it once per rect.
inline bool geometry_intersect_rect(const GeometryRect& a, const GeometryRect& b, float t) {
    return t + b.x <= (a.x + a.w) - t && a.x + t <= (b.x + b.w) - t && t + b.y <= (a.y + a.h) - t &&
           a.y + t <= (b.y + b.h) - t;
}

// The inclusive overlap find_collisions uses: touching rects collide.
bool geometry_overlap_inclusive(const GeometryRect& a, const GeometryRect& b);

// Whether find_collisions and the quad-tree builders take the rect at all:
// every field finite, the far edges finite, and width and height above 0.
// Anything else (a zero or negative size, NaN, an infinity, a hash without
// :w read as 0) is skipped: it neither collides nor is collided with.
bool geometry_collidable(const GeometryRect& r);

// One rect of a find_collisions call: its fields and the identity of the
// object it was read from (entries of one identity never hit each other,
// so an object listed twice does not collide with itself).
struct GeometryCollisionEntry {
    GeometryRect rect;
    uint64_t identity = 0;
};

// The root box of find_collisions over the collidable entries: (min x,
// min y), width |min x| + |max(x + w)|, height |min y| + |max(y + h)|
// (the largest far edge, not the far edge of the rect with the largest
// x, so the box really covers every rect). All zero when no entry is collidable.
GeometryRect geometry_collision_root_box(const std::vector<GeometryCollisionEntry>& entries);

// The collision search: the root box is (min x, min y) with width
// |min x| + |max(x + w)| and height |min y| + |max(y + h)| over the
// collidable entries; entries are inserted in order (children (bx, by),
// (bx + bw/2, by), (bx, by + bh/2), (bx + bw/2, by + bh/2), descending into
// the first that contains the entry, up to kGeometryQuadTreeMaxDepth); then
// every entry searches from the root, its own list first, then the children
// in creation order. hits receives, per entry, the index of the first rect
// found that overlaps it inclusively and is not the same object, or -1.
// Entries that are not collidable get -1 and are never a hit.
void geometry_find_collisions(const std::vector<GeometryCollisionEntry>& entries, std::vector<int32_t>& hits);

// The reference the tests hold the tree to: the same answer found by
// checking every pair (a hit here is the earliest overlapping entry, which
// the tree need not pick; whether an entry has a hit at all agrees).
void geometry_find_collisions_linear(const std::vector<GeometryCollisionEntry>& entries, std::vector<int32_t>& hits);
