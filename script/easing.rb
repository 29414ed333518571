# Progress through a span of ticks, as a value between 0 and 1 shaped by
# easing functions.
#
# A definition is the name of one of the functions below or a Proc called
# with (x, start_tick, duration); definitions may be nested in arrays and are
# applied left to right, each to the previous one's result. A spline is a
# list of cubic Bézier curves [a, b, c, d] that share the span evenly.
module Lumo
  module Easing
    class << self
      def ease(start_tick, current_tick, duration, *definitions)
        ease_extended(start_tick, current_tick, start_tick + duration,
                      initial_value(*definitions), final_value(*definitions), *definitions)
      end

      # default_before and default_after are part of the call's shape only:
      # before the start and after the end the clamped progress (0 or 1)
      # runs through the definitions like any other.
      def ease_extended(start_tick, current_tick, end_tick, default_before, default_after, *definitions)
        definitions = __definitions(definitions)
        duration = end_tick - start_tick
        elapsed = current_tick - start_tick
        y = __clamp(elapsed.percentage_of(duration))
        definitions.each { |definition| y = exec_definition(definition, start_tick, duration, y) }
        y
      end

      def ease_spline(start_tick, current_tick, duration, spline)
        ease_spline_extended(start_tick, current_tick, start_tick + duration, spline)
      end

      # Nothing is clamped before the start: the curves are extrapolated
      # there, and the curve index counts back from the end of the spline.
      def ease_spline_extended(start_tick, current_tick, end_tick, spline)
        return spline[-1][-1] if current_tick >= end_tick

        duration = end_tick - start_tick
        # A span of no length has nothing to extrapolate before its start.
        return spline[0][0] if duration == 0

        t = (current_tick - start_tick) / duration.to_f
        share = 1 / spline.length.to_f
        spline_t = t / share
        curve_index = spline_t.to_i
        curve_t = spline_t - curve_index
        # Far enough before the start the index would run off the front of
        # the spline; it wraps round instead.
        a, b, c, d = spline[curve_index % spline.length]
        __cubic_bezier(curve_t, a, b, c, d)
      end

      def initial_value(*definitions)
        exec_definition(__definitions(definitions).last, 0, 10, 0)
      end

      def final_value(*definitions)
        exec_definition(__definitions(definitions).last, 0, 10, 1.0)
      end

      def exec_definition(definition, start_tick, duration, x)
        if definition.is_a?(Symbol)
          __clamp(Lumo::Easing.send(definition, x))
        elsif definition.is_a?(Proc)
          __clamp(definition.call(x, start_tick, duration))
        else
          raise "* ERROR:\nI don't know how to execute easing function with definition #{definition}.\n\n"
        end
      end

      def identity(x)
        x
      end

      def flip(x)
        1 - x
      end

      def quad(x)
        x * x
      end

      def cube(x)
        x * x * x
      end

      # quart and quint are one power above their names (x⁵ and x⁶); games
      # rely on these curves as they are.
      def quart(x)
        x * x * x * x * x
      end

      def quint(x)
        x * x * x * x * x * x
      end

      def smooth_start_quad(x)
        quad(x)
      end

      def smooth_stop_quad(x)
        flip(quad(flip(x)))
      end

      def smooth_start_cube(x)
        cube(x)
      end

      def smooth_stop_cube(x)
        flip(cube(flip(x)))
      end

      def smooth_start_quart(x)
        quart(x)
      end

      def smooth_stop_quart(x)
        flip(quart(flip(x)))
      end

      def smooth_start_quint(x)
        quint(x)
      end

      def smooth_stop_quint(x)
        flip(quint(flip(x)))
      end

      private

      def __definitions(definitions)
        flat = definitions.flatten
        flat.empty? ? [:identity] : flat
      end

      # Values outside 0..1 become the Float bound; a value that cannot be
      # compared with numbers raises here.
      def __clamp(y)
        if y < 0
          0.0
        elsif y > 1
          1.0
        else
          y
        end
      end

      def __cubic_bezier(t, a, b, c, d)
        s = 1 - t
        s * s * s * a + 3 * s * s * t * b + 3 * s * t * t * c + t * t * t * d
      end
    end
  end
end

Easing = Lumo::Easing
