/*
 * Finds, for each rectangle in a list, another rectangle of a different identity that it touches
 * or overlaps. It can do this through a quad tree or by checking every pair. CollisionTree builds
 * its tree from the collidable entries under a root box spanning them all. Each entry descends
 * into the first child that fully contains it, and otherwise stays in the list of the deepest node
 * reached. Searches walk from the root and skip nodes whose box the entry does not reach. The tree
 * keeps a reference to the caller's entry vector, so that vector must outlive the tree and stay
 * unchanged while it is used.
 */
#include "engine/render/geometry.hpp"

#include <cmath>

bool geometry_overlap_inclusive(const GeometryRect& a, const GeometryRect& b) {
    // Edges count as overlap: for a (0,0,1,1) and b (1,0,1,1), 0 + 1 >= 1 and 0 <= 1 + 1 both hold
    // on x, and y matches too, so they collide.
    return a.x + a.w >= b.x && a.x <= b.x + b.w && a.y + a.h >= b.y && a.y <= b.y + b.h;
}

bool geometry_collidable(const GeometryRect& r) {
    // Each field is checked alone first and then the sums: x = 3e38 and w = 1e38 are both finite,
    // but their far edge overflows to infinity and is refused.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h)) return false;
    if (!(r.w > 0.0f) || !(r.h > 0.0f)) return false;
    return std::isfinite(r.x + r.w) && std::isfinite(r.y + r.h);
}

GeometryRect geometry_collision_root_box(const std::vector<GeometryCollisionEntry>& entries) {
    bool any = false;
    float min_x = 0, min_y = 0, max_right = 0, max_top = 0;
    for (const GeometryCollisionEntry& e : entries) {
        if (!geometry_collidable(e.rect)) continue;
        float right = e.rect.x + e.rect.w, top = e.rect.y + e.rect.h;
        if (!any) {
            // The first collidable rect seeds all four bounds, so the initial zeros never act as a
            // bound.
            min_x = e.rect.x, min_y = e.rect.y, max_right = right, max_top = top;
            any = true;
            continue;
        }
        if (e.rect.x < min_x) min_x = e.rect.x;
        if (e.rect.y < min_y) min_y = e.rect.y;
        if (right > max_right) max_right = right;
        if (top > max_top) max_top = top;
    }
    if (!any) return {};
    // The width is |min x| + |max right| rather than the span: for min x = -2 and right 3 it is 5,
    // the same as the span, but for min x = 2 and right 5 it is 7, wider than the span of 3 yet
    // still covering it.
    return {min_x, min_y, std::fabs(min_x) + std::fabs(max_right), std::fabs(min_y) + std::fabs(max_top)};
}

namespace {

// One quad tree node: its box, its four children as an index into nodes_ (-1 until split), and a
// list of entries chained through next_.
struct Node {
    GeometryRect box;
    int32_t first_child = -1;  // the four children are consecutive
    int32_t head = -1;         // the node's own list, in insertion order
    int32_t tail = -1;
};

// Full containment with edges included, so a rect flush with a child's edge still descends into
// that child.
bool contains(const GeometryRect& box, const GeometryRect& r) {
    return r.x >= box.x && r.x + r.w <= box.x + box.w && r.y >= box.y && r.y + r.h <= box.y + box.h;
}

// The entry reaches into the node's box (edges inclusive).
bool reaches(const GeometryRect& r, const GeometryRect& box) {
    return r.x <= box.x + box.w && box.x <= r.x + r.w && r.y <= box.y + box.h && box.y <= r.y + r.h;
}

// build must run before search. An unbuilt tree, or one with no collidable entry, has no nodes,
// and search on it returns -1.
class CollisionTree {
public:
    explicit CollisionTree(const std::vector<GeometryCollisionEntry>& entries)
        : entries_(entries), next_(entries.size(), -1) {}

    void build() {
        bool any = false;
        // With nothing collidable, nodes_ stays empty, and search reads that as no hits.
        for (const GeometryCollisionEntry& e : entries_) any = any || geometry_collidable(e.rect);
        if (!any) return;
        Node root;
        root.box = geometry_collision_root_box(entries_);
        // The reserve is only a hint and nodes_ may still grow, so nodes are referred to by index,
        // never by a reference held across a push_back.
        nodes_.reserve(entries_.size() * 2 + 1);
        nodes_.push_back(root);
        for (size_t i = 0; i < entries_.size(); i++) {
            // Inserting in entry order keeps each node's list in entry order, which decides the
            // hit a search meets first.
            if (geometry_collidable(entries_[i].rect)) insert(static_cast<int32_t>(i));
        }
    }

    int32_t search(int32_t entry) {
        // Non-collidable entries were never inserted, so they can neither find a hit nor be found
        // as one.
        if (nodes_.empty() || !geometry_collidable(entries_[entry].rect)) return -1;
        const GeometryCollisionEntry& e = entries_[entry];
        // Depth first, a node's own list before its children, the children
        // in creation order: the stack takes them in reverse.
        stack_.clear();
        stack_.push_back(0);
        while (!stack_.empty()) {
            int32_t index = stack_.back();
            stack_.pop_back();
            const Node& node = nodes_[index];
            // The root holds what no child contains; its box is only as exact
            // as float sums allow, so it is always searched.
            if (index != 0 && !reaches(e.rect, node.box)) continue;
            for (int32_t other = node.head; other != -1; other = next_[other]) {
                const GeometryCollisionEntry& o = entries_[other];
                // The entry itself is excluded by identity, not by index, so another listing of
                // the same object is skipped as well.
                if (o.identity != e.identity && geometry_overlap_inclusive(o.rect, e.rect)) return other;
            }
            if (node.first_child != -1) {
                for (int32_t c = 3; c >= 0; c--) stack_.push_back(node.first_child + c);
            }
        }
        return -1;
    }

private:
    // Walks down from the root, splitting a node on its first visit, until no child fully contains
    // the rect or kGeometryQuadTreeMaxDepth is reached. It then appends the entry to that node's
    // list.
    void insert(int32_t entry) {
        const GeometryRect& r = entries_[entry].rect;
        int32_t index = 0;
        for (int depth = 0;; depth++) {
            if (depth < kGeometryQuadTreeMaxDepth) {
                // Children are made lazily, so a node gets four children as soon as any rect
                // passes through it, even when none of them fits the rect.
                if (nodes_[index].first_child == -1) make_children(index);
                int32_t first = nodes_[index].first_child;
                int32_t inside = -1;
                for (int32_t c = 0; c < 4 && inside == -1; c++) {
                    if (contains(nodes_[first + c].box, r)) inside = first + c;
                }
                if (inside != -1) {
                    index = inside;
                    continue;
                }
            }
            Node& node = nodes_[index];
            // A tail of -1 marks an empty list; otherwise the old tail's next_ link is pointed at
            // the new entry.
            if (node.tail == -1) {
                node.head = entry;
            } else {
                next_[node.tail] = entry;
            }
            node.tail = entry;
            return;
        }
    }

    void make_children(int32_t index) {
        // The box is copied, not referenced, because the push_backs below may reallocate nodes_.
        GeometryRect box = nodes_[index].box;
        // The quadrants are bottom-left, bottom-right, top-left, top-right: box (0,0,8,4) yields
        // (0,0,4,2), (4,0,4,2), (0,2,4,2) and (4,2,4,2).
        float hw = box.w / 2, hh = box.h / 2;
        int32_t first = static_cast<int32_t>(nodes_.size());
        const GeometryRect children[4] = {
            {box.x, box.y, hw, hh},
            {box.x + hw, box.y, hw, hh},
            {box.x, box.y + hh, hw, hh},
            {box.x + hw, box.y + hh, hw, hh},
        };
        for (const GeometryRect& child : children) {
            Node node;
            node.box = child;
            nodes_.push_back(node);
        }
        nodes_[index].first_child = first;
    }

    const std::vector<GeometryCollisionEntry>& entries_;
    std::vector<int32_t> next_;
    std::vector<Node> nodes_;
    std::vector<int32_t> stack_;
};

}  // namespace

void geometry_find_collisions(const std::vector<GeometryCollisionEntry>& entries, std::vector<int32_t>& hits) {
    // Every slot starts at -1, so an empty list, or an entry with no hit, reads as no collision.
    hits.assign(entries.size(), -1);
    if (entries.empty()) return;
    CollisionTree tree(entries);
    tree.build();
    // Each search is independent, so hits[i] = j does not imply hits[j] = i.
    for (size_t i = 0; i < entries.size(); i++) hits[i] = tree.search(static_cast<int32_t>(i));
}

// For each collidable entry, the lowest-index collidable entry of another identity that overlaps
// it inclusively, found by checking all pairs.
void geometry_find_collisions_linear(const std::vector<GeometryCollisionEntry>& entries, std::vector<int32_t>& hits) {
    hits.assign(entries.size(), -1);
    for (size_t i = 0; i < entries.size(); i++) {
        if (!geometry_collidable(entries[i].rect)) continue;
        for (size_t j = 0; j < entries.size(); j++) {
            if (entries[j].identity == entries[i].identity || !geometry_collidable(entries[j].rect)) continue;
            if (geometry_overlap_inclusive(entries[j].rect, entries[i].rect)) {
                hits[i] = static_cast<int32_t>(j);
                break;
            }
        }
    }
}
