# Geometry: rectangle, point and line calculations for games.
# `args.geometry` is this module; its singleton methods take every operand
# as an argument. The module is included into Hash, the entities, array
# points and AttrRect, where the instance forms use the receiver as the
# first operand. intersect_rect?, find_intersect_rect,
# find_all_intersect_rect, find_intersect_rect_quad_tree and find_collisions
# are native (engine/ffi/ffi_geometry.cpp) and arrive when the engine
# registers its classes; everything else is script: points, angles and the
# shared helpers here, rect transforms, lines and the quad tree in
# script/geometry/.
#
# Duck typing throughout: a rect answers x, y, w and h, a point x and y, a
# line x, y, x2 and y2. Arithmetic is the interpreter's own, so `/` between
# Integers floors.
module Lumo
  module Geometry
    INTERSECTS_RECT_TEXT = "intersects_rect? (with an \"s\") has been deprecated.\n" \
                           "Use intersect_rect? instead (remove the \"s\").\n" \
                           "\n" \
                           "* NOTE:\n" \
                           "Ruby's naming convention is to *never* include the \"s\" for\n" \
                           "interrogative method names (methods that end with a ?). It\n" \
                           "doesn't sound grammatically correct, but that has been the\n" \
                           "rule for a long time (and why intersects_rect? has been deprecated).\n" \
                           "\n"

    RADIANS_PER_DEGREE = Math::PI / 180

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
        radians = angle * RADIANS_PER_DEGREE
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
        (radians / RADIANS_PER_DEGREE) % 360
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
        Lumo::Primitive.copy_marked(array)
      end

      # The caught exception's class with the operation's text, ".\n" and
      # the caught message.
      def __rewrapped__(caught, text)
        Lumo.exception_with_message(caught, "#{text}.\n#{caught.message}")
      end

      def __centring_error__(caught, name, other_rect)
        Lumo.exception_with_message(caught, "* ERROR:\n#{name} for self #{Lumo::Geometry.name} and other_rect " \
                                            "#{other_rect}.\n#{caught.message}.\n")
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
