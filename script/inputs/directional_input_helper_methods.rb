# Directional queries shared by the keyboard and the controllers, for any
# object with up/down/left/right and key_down/key_held tables. Any other name
# asked of such an object reads that key from the pressed or held table.
module Lumo
  module DirectionalInputHelperMethods
    include Lumo::DirectionalAxes

    REQUIRED_METHODS = %i[key_held key_down up down left right].freeze

    # The unit vector at 45°, for diagonals.
    DIAGONAL_X = Math.cos(Math::PI / 4)
    DIAGONAL_Y = Math.sin(Math::PI / 4)

    def self.included(base)
      methods = base.instance_methods
      found = REQUIRED_METHODS.map { |name| [name, methods.include?(name)] }
      return if found.all? { |_, present| present }

      directions = "up|down|left|right"
      diagnostics = found.map { |name, present| "- #{name}: #{present}" }.join("\n")
      raise "* ERROR\n" \
            "The Lumo::DirectionalKeys module should only be included in objects that respond to the following api hierarchy:\n" \
            "\n" \
            "- (#{directions})\n" \
            "- key_held.(#{directions})\n" \
            "- key_down.(#{directions})\n" \
            "\n" \
            "#{base} does not respond to all of these methods (here is the diagnostics):\n" \
            "#{diagnostics}\n" \
            "\n" \
            "Please implement the methods that returned false inthe list above.\n"
    end

    def directional_vector
      horizontal = left_right
      vertical = up_down
      return nil if horizontal == 0 && vertical == 0
      return { x: DIAGONAL_X * horizontal, y: DIAGONAL_Y * vertical } if horizontal.abs == vertical.abs

      { x: horizontal, y: vertical }
    end

    # Degrees: 0 right, 90 up, 180 left, -90 down.
    def directional_angle
      return nil unless directional_vector

      # Dividing by pi first keeps the right angles exact (90.0, not 89.99…).
      Math.atan2(up_down, left_right) / Math::PI * 180.0
    end

    # ctrl_K is key K pressed in this tick while Control is pressed or held;
    # any other name is that key pressed or held. The answer is defined on
    # this object, so later asks go straight to it.
    def method_missing(name, *_args)
      text = name.to_s
      if text.start_with?("ctrl_")
        key = text.split("_").last.to_sym
        define_singleton_method(name) { |*_ignored| key_down.__send__(key) && control }
      else
        define_singleton_method(name) { |*_ignored| key_down.__send__(name) || key_held.__send__(name) }
      end
      __send__(name)
    end
  end
end
