# Lines of Lumo::Geometry (x, y to x2, y2): bounding rects, shifting,
# slopes and intercepts, the angle between two lines, their crossing and
# which side of a line a point lies on.
module Lumo
  module Geometry
    # Stands for a keyword the caller did not give.
    NOT_GIVEN = Object.new.freeze

    class << self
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
        Math.atan((m1 - m2) / (1 + m2 * m1)) / RADIANS_PER_DEGREE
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

      def __ordered__(a, b)
        a <= b ? [a, b] : [b, a]
      end

      def __replace_infinity__(line, given)
        return given unless given.equal?(NOT_GIVEN)

        line.is_a?(Hash) ? line[:replace_infinity] : nil
      end
    end
  end
end
