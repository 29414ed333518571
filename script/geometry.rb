# Geometry: rectangle, point and line calculations for games.
# `args.geometry` is this module; its singleton methods take every operand
# as an argument. The module is included into Hash, the entities, array
# points and AttrRect, where the instance forms use the receiver as the
# first operand. intersect_rect?, find_intersect_rect,
# find_all_intersect_rect, find_intersect_rect_quad_tree and find_collisions
# are native (engine/ffi/ffi_geometry.cpp) and arrive when the engine
# registers its classes; everything here is script.
#
# Duck typing throughout: a rect answers x, y, w and h, a point x and y, a
# line x, y, x2 and y2. Arithmetic is the interpreter's own, so `/` between
# Integers floors.
module Lumo
  module Geometry
    # How deep quad_tree_create lets a tree grow below the node it inserts
    # into; past this a node keeps what reaches it in its own list (the same
    # limit as the native tree of find_collisions).
    QUAD_TREE_MAX_DEPTH = 24

    # Stands for a keyword the caller did not give.
    NOT_GIVEN = Object.new.freeze

    INTERSECTS_RECT_TEXT = "intersects_rect? (with an \"s\") has been deprecated.\n" \
                           "Use intersect_rect? instead (remove the \"s\").\n" \
                           "\n" \
                           "* NOTE:\n" \
                           "Ruby's naming convention is to *never* include the \"s\" for\n" \
                           "interrogative method names (methods that end with a ?). It\n" \
                           "doesn't sound grammatically correct, but that has been the\n" \
                           "rule for a long time (and why intersects_rect? has been deprecated).\n" \
                           "\n"

    DEGREES_PER_RADIAN_DIVISOR = Math::PI / 180

    class << self
      # ---- Containment, points and angles --------------------------------

      def inside_rect?(inner_rect, outer_rect, tolerance = 0.0)
        __inside_rect__(inner_rect, outer_rect, tolerance)
      rescue StandardError => e
        raise __rewrapped__(e, ":inside_rect? failed for inner_rect: #{inner_rect} outer_rect: #{outer_rect}")
      end

      def point_inside_circle?(point, circle_center_point, radius)
        dx = point.x - circle_center_point.x
        dy = point.y - circle_center_point.y
        dx * dx + dy * dy < radius * radius
      rescue StandardError => e
        raise __rewrapped__(e, ":point_inside_circle? failed for point: #{point} circle_center_point: " \
                               "#{circle_center_point} radius: #{radius}")
      end

      def distance(point_one, point_two)
        dx = point_two.x - point_one.x
        dy = point_two.y - point_one.y
        Math.sqrt(dx * dx + dy * dy)
      rescue StandardError => e
        raise __rewrapped__(e, ":distance failed for point_one: #{point_one} point_two #{point_two}")
      end

      # The direction from end_point towards start_point, degrees in [0, 360).
      def angle_from(start_point, end_point)
        __angle_from__(start_point, end_point)
      rescue StandardError => e
        raise __rewrapped__(e, ":angle_from failed for start_point: #{start_point} end_point: #{end_point}")
      end

      # The direction from start_point towards end_point: 0 right, 90 up.
      def angle_to(start_point, end_point)
        __angle_from__(end_point, start_point)
      rescue StandardError => e
        raise __rewrapped__(e, ":angle_to failed for start_point: #{start_point} end_point: #{end_point}")
      end

      def rotate_point(point, angle, around = nil)
        radians = angle * DEGREES_PER_RADIAN_DIVISOR
        s = Math.sin(radians)
        c = Math.cos(radians)
        cx = around ? around.x : 0
        cy = around ? around.y : 0
        dx = point.x - cx
        dy = point.y - cy
        point.merge(x: dx * c - dy * s + cx, y: dx * s + dy * c + cy)
      end

      def cubic_bezier(t, a, b, c, d)
        s = 1 - t
        s * s * s * a + 3 * s * s * t * b + 3 * s * t * t * c + t * t * t * d
      end

      # ---- Rect transforms -------------------------------------------------

      def scale_rect_extended(rect, percentage_x: nil, percentage_y: nil, anchor_x: nil, anchor_y: nil)
        percentage_x = 1.0 if percentage_x.nil?
        percentage_y = 1.0 if percentage_y.nil?
        anchor_x = 0.0 if anchor_x.nil?
        anchor_y = 0.0 if anchor_y.nil?
        begin
          __scale_rect__(rect, percentage_x, percentage_y, anchor_x, anchor_y)
        rescue StandardError => e
          raise __rewrapped__(e, ":scale_rect_extended failed for rect: #{rect} percentage_x: #{percentage_x} " \
                                 "percentage_y: #{percentage_y} anchors_x: #{anchor_x} anchor_y: #{anchor_y}")
        end
      end

      # scale_rect(rect, 0.5, 0.5) halves both sides around the centre; the
      # second anchor defaults to the first, the first to 0.
      def scale_rect(rect, percentage, *anchors)
        anchors = anchors.flatten
        anchor_x = anchors[0].nil? ? 0 : anchors[0]
        anchor_y = anchors[1].nil? ? anchor_x : anchors[1]
        begin
          __scale_rect__(rect, percentage, percentage, anchor_x, anchor_y)
        rescue StandardError => e
          raise __rewrapped__(e, ":scale_rect failed for rect: #{rect} percentage: #{percentage} " \
                                 "anchors [#{anchor_x} (x), #{anchor_y} (y)]")
        end
      end

      def center_inside_rect(rect, other_rect)
        offset_x = (other_rect.w - rect.w) / 2.0
        offset_y = (other_rect.h - rect.h) / 2.0
        __copy_at__(rect, other_rect.x + offset_x, other_rect.y + offset_y)
      rescue StandardError => e
        raise __centring_error__(e, :center_inside_rect, other_rect)
      end

      # Centred horizontally, bottom-aligned.
      def center_inside_rect_x(rect, other_rect)
        offset_x = (other_rect.w - rect.w) / 2.0
        __copy_at__(rect, other_rect.x + offset_x, other_rect.y)
      rescue StandardError => e
        raise __centring_error__(e, :center_inside_rect_x, other_rect)
      end

      # Centred vertically, left-aligned.
      def center_inside_rect_y(rect, other_rect)
        offset_y = (other_rect.h - rect.h) / 2.0
        __copy_at__(rect, other_rect.x, other_rect.y + offset_y)
      rescue StandardError => e
        raise __centring_error__(e, :center_inside_rect_y, other_rect)
      end

      def rect_center_point(rect)
        { x: rect.x + rect.w / 2.0, y: rect.y + rect.h / 2.0 }
      end

      # x2 is one less than the right edge while y2 is the top edge itself.
      def rect_to_line(rect)
        { x: rect.x, y: rect.y, x2: rect.x + rect.w - 1, y2: rect.y + rect.h }
      end

      def to_square(size, x, y, anchor_x = 0.5, anchor_y = nil)
        anchor_y = anchor_x if anchor_y.nil?
        Lumo.__log_once__([:to_square], 3,
                          "* WARNING: Numeric#to_square and Geometry::to_square are deprecated and will not be " \
                          "replaced by another function.\n")
        begin
          [x - size * anchor_x, y - size * anchor_y, size, size]
        rescue StandardError => e
          raise __rewrapped__(e, ":to_square failed for size: #{size} x: #{x} y: #{y} anchor_x: #{anchor_x} " \
                                 "anchor_y: #{anchor_y}")
        end
      end

      # ---- Lines -------------------------------------------------------------

      def line_rect(line, min_w: 0, min_h: 0)
        if min_w < 0 || min_h < 0
          raise "* ERROR: ~Geometry::line_rect~\n" \
                "  ~min_w~ and ~min_h~ must be greater than min\n" \
                "  line:  #{line}\n" \
                "  min_w: #{min_w}\n" \
                "  min_h: #{min_h}\n"
        end
        x, x2 = __ordered__(line.x, line.x2)
        y, y2 = __ordered__(line.y, line.y2)
        w = x2 - x
        h = y2 - y
        if w < min_w
          w = min_w
          x -= min_w / 2
        end
        if h < min_h
          h = min_h
          y -= min_h / 2
        end
        { x: x, y: y, w: w, h: h }
      end

      # The keywords are accepted and not applied.
      def line_to_rect(line, min_w: 0, min_h: 0)
        line_rect(line, min_w: 0, min_h: 0)
      end

      def shift_line(line, x, y)
        if line.is_a?(Array)
          shifted = __array_copy__(line)
          shifted[0] += x
          shifted[1] += y
          shifted[2] += x
          shifted[3] += y
          shifted
        elsif line.is_a?(Hash)
          shifted = line.dup
          shifted.x = line.x + x
          shifted.y = line.y + y
          shifted.x2 = line.x2 + x
          shifted.y2 = line.y2 + y
          shifted
        else
          raise "shift_line for #{line} is not supported."
        end
      end

      def line_slope(line, replace_infinity: NOT_GIVEN)
        replace_infinity = __replace_infinity__(line, replace_infinity)
        if line.x == line.x2 && line.y == line.y2
          raise "* ERROR: ~Geometry::line_slope~\n" \
                "  I was given a line with zero length and can't compute its slope:\n" \
                "  #{line}\n"
        end
        return 0 if line.y == line.y2
        if line.x == line.x2
          return nil unless replace_infinity
          return line.y2 < line.y ? -replace_infinity : replace_infinity
        end
        (line.y2 - line.y).to_f / (line.x2 - line.x)
      end

      def line_y_intercept(line, replace_infinity: NOT_GIVEN)
        line.y - line_slope(line, replace_infinity: replace_infinity) * line.x
      rescue StandardError => e
        raise "* ERROR: ~Geometry::line_y_intercept~\n" \
              "The following exception was thrown for line: #{line}\n" \
              "#{e.message}\n" \
              "\n" \
              "Consider passing in ~replace_infinity: VALUE~ to handle for vertical lines.\n"
      end

      def angle_between_lines(line_one, line_two, replace_infinity: NOT_GIVEN)
        m1 = line_slope(line_one, replace_infinity: replace_infinity)
        m2 = line_slope(line_two, replace_infinity: replace_infinity)
        Math.atan((m1 - m2) / (1 + m2 * m1)) / DEGREES_PER_RADIAN_DIVISOR
      end

      # The line's direction as a unit vector; both 0 for a line of no length.
      def line_rise_run(line)
        dx = line.x2 - line.x
        dy = line.y2 - line.y
        length = Math.sqrt(dx * dx + dy * dy)
        return { x: 0, y: 0 } if length == 0

        { x: dx / length, y: dy / length }
      end

      # Where the two infinite lines cross (not limited to the segments); nil
      # for parallel lines. replace_infinity is accepted and not used.
      def line_intersect(line_one, line_two, replace_infinity: nil)
        x1 = line_one.x
        y1 = line_one.y
        x2 = line_one.x2
        y2 = line_one.y2
        x3 = line_two.x
        y3 = line_two.y
        x4 = line_two.x2
        y4 = line_two.y2
        d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4)
        return nil if d == 0

        t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / d
        { x: x1 + t * (x2 - x1), y: y1 + t * (y2 - y1) }
      end

      # Which side of the line the point lies on: :on, :left, :right, or nil
      # when that cannot be told (a line of no length).
      def ray_test(point, line)
        x = line.x
        y = line.y
        x2 = line.x2
        y2 = line.y2
        slope = (y2 - y).to_f / (x2 - x)
        if x > x2
          x, x2 = x2, x
          y, y2 = y2, y
        end
        r = (x2 - x) * (point.y - y) - (point.x - x) * (y2 - y)
        if r == 0
          :on
        elsif r < 0
          slope >= 0 ? :right : :left
        elsif r > 0
          slope >= 0 ? :left : :right
        end
      end

      # ---- The script quad tree --------------------------------------------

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

      # ---- Deprecated --------------------------------------------------------

      def intersects_rect?(*_args)
        raise INTERSECTS_RECT_TEXT
      end

      # ---- Helpers -----------------------------------------------------------

      def __inside_rect__(inner_rect, outer_rect, tolerance = 0.0)
        return nil if !inner_rect || !outer_rect

        t = tolerance
        inner_x = inner_rect.x
        inner_y = inner_rect.y
        outer_x = outer_rect.x
        outer_y = outer_rect.y
        inner_x + t >= outer_x - t &&
          inner_x + inner_rect.w - t <= outer_x + outer_rect.w + t &&
          inner_y + t >= outer_y - t &&
          inner_y + inner_rect.h - t <= outer_y + outer_rect.h + t
      end

      def __angle_from__(start_point, end_point)
        radians = Math::PI + Math.atan2(end_point.y - start_point.y, end_point.x - start_point.x)
        (radians / DEGREES_PER_RADIAN_DIVISOR) % 360
      end

      def __scale_rect__(rect, percentage_x, percentage_y, anchor_x, anchor_y)
        x = rect.x
        y = rect.y
        w = rect.w
        h = rect.h
        new_w = w * percentage_x
        new_h = h * percentage_y
        new_x = x + (w - new_w) * anchor_x
        new_y = y + (h - new_h) * anchor_y
        if rect.is_a?(Array)
          scaled = __array_copy__(rect)
          scaled[0] = new_x
          scaled[1] = new_y
          scaled[2] = new_w
          scaled[3] = new_h
          scaled
        elsif rect.is_a?(Hash)
          rect.merge(x: new_x, y: new_y, w: new_w, h: new_h)
        else
          rect.x = new_x
          rect.y = new_y
          rect.w = new_w
          rect.h = new_h
          rect
        end
      end

      # A copy of the rect at (x, y): a Hash merged, an Array copied with its
      # primitive kind, an open entity with a hash of its own, anything else
      # dup'ed and moved through x= and y=.
      def __copy_at__(rect, x, y)
        return rect.merge(x: x, y: y) if rect.is_a?(Hash)

        if rect.is_a?(Array)
          moved = __array_copy__(rect)
          moved[0] = x
          moved[1] = y
          return moved
        end
        moved = rect.dup
        if rect.is_a?(Lumo::OpenEntity)
          moved.instance_variable_set(:@hash, rect.__backing_hash__.dup)
        end
        moved.x = x
        moved.y = y
        moved
      end

      # A new array with the same elements and primitive kind.
      def __array_copy__(array)
        Lumo.const_defined?(:Primitive) ? Lumo::Primitive.copy_marked(array) : array.dup
      end

      def __ordered__(a, b)
        a <= b ? [a, b] : [b, a]
      end

      def __replace_infinity__(line, given)
        return given unless given.equal?(NOT_GIVEN)

        line.is_a?(Hash) ? line[:replace_infinity] : nil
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

      # The caught exception's class with the operation's text, ".\n" and
      # the caught message.
      def __rewrapped__(caught, text)
        __exception_like__(caught, "#{text}.\n#{caught.message}")
      end

      def __centring_error__(caught, name, other_rect)
        __exception_like__(caught, "* ERROR:\n#{name} for self #{Lumo::Geometry.name} and other_rect " \
                                   "#{other_rect}.\n#{caught.message}.\n")
      end

      # A new exception of the caught one's class carrying message; classes
      # whose constructor wants other arguments become RuntimeError.
      def __exception_like__(caught, message)
        begin
          rebuilt = caught.class.new(message)
          return rebuilt if rebuilt.is_a?(Exception) && rebuilt.message == message
        rescue StandardError
          nil
        end
        RuntimeError.new(message)
      end
    end

    # ---- Instance forms: the receiver is the first operand ------------------

    def inside_rect?(outer_rect, tolerance = 0.0)
      Geometry.inside_rect?(self, outer_rect, tolerance)
    end

    def point_inside_circle?(circle_center_point, radius)
      Geometry.point_inside_circle?(self, circle_center_point, radius)
    end

    def angle_from(other_point)
      Geometry.angle_from(self, other_point)
    end

    def angle_to(other_point)
      Geometry.angle_to(self, other_point)
    end

    def scale_rect_extended(percentage_x: nil, percentage_y: nil, anchor_x: nil, anchor_y: nil)
      Geometry.scale_rect_extended(self, percentage_x: percentage_x, percentage_y: percentage_y,
                                         anchor_x: anchor_x, anchor_y: anchor_y)
    end

    def scale_rect(percentage, *anchors)
      Geometry.scale_rect(self, percentage, *anchors)
    end

    def center_inside_rect(other_rect)
      Geometry.center_inside_rect(self, other_rect)
    end

    def center_inside_rect_x(other_rect)
      Geometry.center_inside_rect_x(self, other_rect)
    end

    def center_inside_rect_y(other_rect)
      Geometry.center_inside_rect_y(self, other_rect)
    end

    # The receiver shifted by its own size times the anchors.
    def anchor_rect(anchor_x, anchor_y)
      Geometry.__copy_at__(self, x - anchor_x * w, y - anchor_y * h)
    end

    def rect_center_point
      Geometry.rect_center_point(self)
    end

    def rect_to_line
      Geometry.rect_to_line(self)
    end

    def line_to_rect(min_w: 0, min_h: 0)
      Geometry.line_to_rect(self, min_w: min_w, min_h: min_h)
    end

    def intersects_rect?(*_args)
      raise INTERSECTS_RECT_TEXT
    end

    def angle_given_point(*_args)
      raise ":angle_given_point has been deprecated use :angle_from instead."
    end
  end
end

class Hash
  include Lumo::Geometry
end

class Numeric
  # Deprecated, as Geometry.to_square.
  def to_square(x, y, anchor_x = 0.5, anchor_y = nil)
    Lumo::Geometry.to_square(self, x, y, anchor_x, anchor_y)
  end
end
