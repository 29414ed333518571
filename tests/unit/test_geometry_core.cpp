// The native geometry core without an interpreter: the single-precision
// overlap test with its tolerance, and find_collisions' quad tree held to a
// check of every pair; rects of no size and non-finite rects are skipped,
// the depth is capped and the root box reaches max(x + w).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/render/geometry.hpp"

namespace {

GeometryCollisionEntry entry(float x, float y, float w, float h, uint64_t identity) {
    return {{x, y, w, h}, identity};
}

std::vector<GeometryCollisionEntry> numbered(const std::vector<GeometryRect>& rects) {
    std::vector<GeometryCollisionEntry> entries;
    for (size_t i = 0; i < rects.size(); i++) entries.push_back({rects[i], i + 1});
    return entries;
}

TEST(GeometryCore, OverlapNeedsTwiceTheToleranceOnBothAxes) {
    GeometryRect a{0, 0, 10, 10};
    // Touching: not an overlap with the default tolerance, one with none.
    EXPECT_FALSE(geometry_intersect_rect(a, {10, 0, 10, 10}, kGeometryDefaultTolerance));
    EXPECT_TRUE(geometry_intersect_rect(a, {10, 0, 10, 10}, 0));
    // 0.15 of overlap is less than 2 × 0.1; 0.3 is more.
    EXPECT_FALSE(geometry_intersect_rect(a, {9.85f, 0, 10, 10}, 0.1f));
    EXPECT_TRUE(geometry_intersect_rect(a, {9.7f, 0, 10, 10}, 0.1f));
    // Each of the four conditions on its own.
    EXPECT_FALSE(geometry_intersect_rect(a, {-10.5f, 0, 10, 10}, 0));
    EXPECT_TRUE(geometry_intersect_rect(a, {-10, 0, 10, 10}, 0));
    EXPECT_FALSE(geometry_intersect_rect(a, {0, 11, 10, 10}, 0));
    EXPECT_FALSE(geometry_intersect_rect(a, {0, -11, 10, 10}, 0));
    EXPECT_TRUE(geometry_intersect_rect(a, {2, 2, 1, 1}, 0.1f));
    EXPECT_TRUE(geometry_intersect_rect({2, 2, 1, 1}, a, 0.1f));
}

TEST(GeometryCore, NotANumberOverlapsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(geometry_intersect_rect({nan, 0, 10, 10}, {0, 0, 10, 10}, 0.1f));
    EXPECT_FALSE(geometry_intersect_rect({0, 0, 10, 10}, {0, 0, 10, nan}, 0.1f));
    EXPECT_FALSE(geometry_intersect_rect({0, 0, 10, 10}, {0, 0, 10, 10}, nan));
    // An infinite rect still overlaps what it covers.
    EXPECT_TRUE(geometry_intersect_rect({0, 0, inf, 10}, {5, 0, 10, 10}, 0.1f));
}

TEST(GeometryCore, ArithmeticIsSinglePrecision) {
    // 16777217 is not a float: both edges round to 16777216, so with no
    // tolerance the rects touch (and count), where double arithmetic would
    // leave a gap of one.
    EXPECT_TRUE(geometry_intersect_rect({0, 0, 16777216, 1}, {16777217.0f, 0, 1, 1}, 0));
}

TEST(GeometryCore, CollidableRectsHaveAFiniteSize) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(geometry_collidable({0, 0, 1, 1}));
    EXPECT_TRUE(geometry_collidable({-5, -5, 0.001f, 0.001f}));
    EXPECT_FALSE(geometry_collidable({0, 0, 0, 1}));
    EXPECT_FALSE(geometry_collidable({0, 0, 1, 0}));
    EXPECT_FALSE(geometry_collidable({0, 0, -1, 1}));
    EXPECT_FALSE(geometry_collidable({nan, 0, 1, 1}));
    EXPECT_FALSE(geometry_collidable({0, 0, inf, 1}));
    EXPECT_FALSE(geometry_collidable({0, -inf, 1, 1}));
    // Finite fields whose far edge is not.
    EXPECT_FALSE(geometry_collidable({3e38f, 0, 3e38f, 1}));
}

TEST(GeometryCore, TouchingRectsCollide) {
    std::vector<GeometryCollisionEntry> entries = {entry(0, 0, 10, 10, 1), entry(10, 0, 10, 10, 2),
                                                   entry(50, 50, 5, 5, 3)};
    std::vector<int32_t> hits;
    geometry_find_collisions(entries, hits);
    EXPECT_EQ(hits, (std::vector<int32_t>{1, 0, -1}));
}

TEST(GeometryCore, AnObjectListedTwiceDoesNotHitItself) {
    std::vector<GeometryCollisionEntry> entries = {entry(0, 0, 10, 10, 7), entry(0, 0, 10, 10, 7),
                                                   entry(100, 100, 10, 10, 8)};
    std::vector<int32_t> hits;
    geometry_find_collisions(entries, hits);
    EXPECT_EQ(hits, (std::vector<int32_t>{-1, -1, -1}));
}

TEST(GeometryCore, RectsOfNoSizeOrNotFiniteAreSkipped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Unless skipped, a rect of no size fits every child of every node and
    // its insertion never ends.
    std::vector<GeometryCollisionEntry> entries = {
        entry(5, 5, 0, 0, 1),   entry(5, 5, 0, 10, 2),  entry(0, 0, 10, 10, 3), entry(nan, 0, 10, 10, 4),
        entry(0, 0, inf, 10, 5), entry(2, 2, 10, 10, 6), entry(5, 5, -3, -3, 7),
    };
    std::vector<int32_t> hits;
    geometry_find_collisions(entries, hits);
    EXPECT_EQ(hits, (std::vector<int32_t>{-1, -1, 5, -1, -1, 2, -1}));
}

TEST(GeometryCore, NothingCollidableMeansNoHits) {
    std::vector<int32_t> hits;
    geometry_find_collisions({}, hits);
    EXPECT_TRUE(hits.empty());
    geometry_find_collisions({entry(0, 0, 0, 0, 1), entry(0, 0, 0, 0, 2)}, hits);
    EXPECT_EQ(hits, (std::vector<int32_t>{-1, -1}));
}

TEST(GeometryCore, DepthIsCappedForTinyRects) {
    // Rects far smaller than the root box descend until the depth cap and
    // stay there; many at one point all find each other.
    std::vector<GeometryRect> rects;
    for (int i = 0; i < 200; i++) rects.push_back({1000.0f, 1000.0f, 1e-6f, 1e-6f});
    rects.push_back({0, 0, 5000, 5000});
    std::vector<int32_t> hits;
    geometry_find_collisions(numbered(rects), hits);
    for (int32_t hit : hits) EXPECT_NE(hit, -1);
}

TEST(GeometryCore, RootBoxReachesTheFarthestEdge) {
    // The widest rect is not the one with the largest x: the box reaches
    // its right edge (|-20| + |980|), and its top edge 25 (B's).
    std::vector<GeometryCollisionEntry> boxed = {entry(-20, 0, 1000, 10, 1), entry(100, 20, 5, 5, 2),
                                                 entry(0, 0, 0, 0, 3)};
    GeometryRect root = geometry_collision_root_box(boxed);
    EXPECT_EQ(root.x, -20);
    EXPECT_EQ(root.y, 0);
    EXPECT_EQ(root.w, 1000);
    EXPECT_EQ(root.h, 25);
    // Skipped rects do not count; with none left the box is empty.
    root = geometry_collision_root_box({entry(-50, -50, 0, 10, 1), entry(1, 2, 3, 4, 2)});
    EXPECT_EQ(root.x, 1);
    EXPECT_EQ(root.w, 5);
    EXPECT_EQ(root.h, 8);
    root = geometry_collision_root_box({entry(5, 5, 0, 0, 1)});
    EXPECT_EQ(root.w, 0);
    std::vector<GeometryCollisionEntry> entries = {entry(-20, 0, 1000, 10, 1), entry(100, 20, 5, 5, 2),
                                                   entry(970, 5, 10, 10, 3)};
    std::vector<int32_t> hits;
    geometry_find_collisions(entries, hits);
    EXPECT_EQ(hits, (std::vector<int32_t>{2, -1, 0}));
}

// Whether each rect has a hit agrees with a check of every pair, and every
// hit is a real one, on seeded random rects of every size.
void expect_agreement(const std::vector<GeometryRect>& rects) {
    std::vector<GeometryCollisionEntry> entries = numbered(rects);
    std::vector<int32_t> tree, linear;
    geometry_find_collisions(entries, tree);
    geometry_find_collisions_linear(entries, linear);
    ASSERT_EQ(tree.size(), linear.size());
    for (size_t i = 0; i < tree.size(); i++) {
        EXPECT_EQ(tree[i] == -1, linear[i] == -1) << "rect " << i;
        if (tree[i] == -1) continue;
        EXPECT_NE(static_cast<size_t>(tree[i]), i);
        EXPECT_TRUE(geometry_overlap_inclusive(rects[tree[i]], rects[i])) << "rect " << i;
    }
}

TEST(GeometryCore, TreeAgreesWithEveryPairOnRandomRects) {
    std::mt19937 random(20261213);
    for (int round = 0; round < 20; round++) {
        std::uniform_real_distribution<float> position(-500, 1500);
        std::uniform_real_distribution<float> size(0.5f, round % 2 ? 200.0f : 20.0f);
        std::vector<GeometryRect> rects;
        for (int i = 0; i < 200; i++) rects.push_back({position(random), position(random), size(random), size(random)});
        expect_agreement(rects);
    }
    // Whole numbers on a small grid: many exact touches and shared edges.
    std::uniform_int_distribution<int> cell(0, 30), extent(1, 6);
    std::vector<GeometryRect> rects;
    for (int i = 0; i < 200; i++) {
        rects.push_back({static_cast<float>(cell(random)), static_cast<float>(cell(random)),
                         static_cast<float>(extent(random)), static_cast<float>(extent(random))});
    }
    expect_agreement(rects);
}

TEST(GeometryCore, LinearReferenceTakesTheEarliestOverlap) {
    std::vector<GeometryCollisionEntry> entries = {entry(0, 0, 10, 10, 1), entry(5, 5, 10, 10, 2),
                                                   entry(8, 8, 10, 10, 3)};
    std::vector<int32_t> hits;
    geometry_find_collisions_linear(entries, hits);
    EXPECT_EQ(hits, (std::vector<int32_t>{1, 0, 0}));
}

}  // namespace
