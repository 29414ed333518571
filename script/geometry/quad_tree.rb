# The quad tree of Lumo::Geometry, built in script for rects that do not
# move and searched natively by find_intersect_rect_quad_tree. A node is a
# Hash: bounding_box, rects, and after the first insertion its four
# children top_left, top_right, bottom_left and bottom_right.
module Lumo
  module Geometry
    # How deep quad_tree_create lets a tree grow below the node it inserts
    # into; past this a node keeps what reaches it in its own list (the same
    # limit as the native tree of find_collisions).
    QUAD_TREE_MAX_DEPTH = 24

    class << self
      def quad_tree_bounding_box(rects)
        return { x: 0, y: 0, w: 0, h: 0 } if !rects || (rects.respond_to?(:empty?) && rects.empty?)

        min_x = nil
        min_y = nil
        max_x = nil
        max_y = nil
        rects.each do |rect|
          x = rect.x
          y = rect.y
          right = x + rect.w
          top = y + rect.h
          if min_x.nil?
            min_x = x
            min_y = y
            max_x = right
            max_y = top
            next
          end
          min_x = x if x < min_x
          min_y = y if y < min_y
          max_x = right if right > max_x
          max_y = top if top > max_y
        end
        return { x: 0, y: 0, w: 0, h: 0 } if min_x.nil?

        { x: min_x, y: min_y, w: max_x - min_x, h: max_y - min_y }
      end

      # A tree for rects that do not move, searched natively by
      # find_intersect_rect_quad_tree. Rects of no size or with a value that
      # is not a finite number are left out (they could never be placed).
      def quad_tree_create(rects)
        usable = []
        rects.each { |rect| usable << rect if __collidable__(rect) } if rects
        tree = { bounding_box: quad_tree_bounding_box(usable), rects: [] }
        usable.each { |rect| __quad_tree_insert__(tree, rect, 0) }
        tree
      end

      alias create_quad_tree quad_tree_create

      # Stores rect in the deepest node whose box contains it and returns
      # that node; nil (nothing stored) when the rect lies outside the node's
      # box or has no size or a value that is not a finite number.
      def quad_tree_insert_rect(node, rect)
        return nil unless __collidable__(rect)

        __quad_tree_insert__(node, rect, 0)
      end

      # Taken by find_collisions and the quad-tree builders: x, y, w and h
      # finite numbers, width and height above 0.
      def __collidable__(rect)
        return false if !rect || rect == true || rect.is_a?(Numeric) || rect.is_a?(String) || rect.is_a?(Symbol)

        x = rect.x
        y = rect.y
        w = rect.w
        h = rect.h
        return false unless __finite_number__(x) && __finite_number__(y) && __finite_number__(w) &&
                            __finite_number__(h)

        w > 0 && h > 0 && __finite_number__(x + w) && __finite_number__(y + h)
      end

      def __finite_number__(value)
        return true if value.is_a?(Integer)

        value.is_a?(Float) && value.finite?
      end

      # A loop rather than recursion through blocks: deep recursion whose
      # frames hold blocks makes this interpreter grow its stack under live
      # closures, which its collector then misreads.
      def __quad_tree_insert__(node, rect, depth)
        return nil unless __inside_rect__(rect, node[:bounding_box], 0.0)

        while depth < QUAD_TREE_MAX_DEPTH
          box = node[:bounding_box]
          half_w = box.w / 2
          half_h = box.h / 2
          node[:top_left] ||= __quad_tree_node__(box.x, box.y + half_h, half_w, half_h)
          node[:top_right] ||= __quad_tree_node__(box.x + half_w, box.y + half_h, half_w, half_h)
          node[:bottom_left] ||= __quad_tree_node__(box.x, box.y, half_w, half_h)
          node[:bottom_right] ||= __quad_tree_node__(box.x + half_w, box.y, half_w, half_h)
          child = if __inside_rect__(rect, node[:top_left][:bounding_box], 0.0)
                    node[:top_left]
                  elsif __inside_rect__(rect, node[:top_right][:bounding_box], 0.0)
                    node[:top_right]
                  elsif __inside_rect__(rect, node[:bottom_left][:bounding_box], 0.0)
                    node[:bottom_left]
                  elsif __inside_rect__(rect, node[:bottom_right][:bounding_box], 0.0)
                    node[:bottom_right]
                  end
          break unless child

          node = child
          depth += 1
        end
        node[:rects] << rect
        node
      end

      def __quad_tree_node__(x, y, w, h)
        { bounding_box: { x: x, y: y, w: w, h: h }, rects: [] }
      end
    end
  end
end
