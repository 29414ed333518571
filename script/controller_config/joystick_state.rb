module Lumo
  class Controller
    class Config
      # What the joystick being configured last reported, and the binding
      # texts of SDL's mapping format that its movements amount to: "b3" for
      # button 3, "h0.4" for hat 0 pushed down, "-a1" or "+a1" for axis 1
      # pushed to one side and let go.
      class JoystickState
        # An axis binds once it went at least FAR from where it started and
        # came back within BACK of it, so a stick held aside binds nothing.
        FAR = 16000
        BACK = 10000
        # The SDL hat bits: up, right, down, left. A diagonal combines two and
        # is no single part's binding.
        HAT_DIRECTIONS = [1, 2, 4, 8].freeze
        # SDL numbers axes, hats and buttons with 8 bits; anything else is
        # not a joystick's and would only grow the tables.
        INDICES = (0..255)

        attr_reader :axes, :hats, :buttons

        def initialize
          @axes = []
          @hats = []
          @buttons = []
        end

        # The binding text when this value completes a movement, else nil.
        def axis(axis, value)
          return nil unless index?(axis) && value.is_a?(Numeric)

          record = (@axes[axis] ||= { moving: false, startingval: 0, currentval: 0, farthestval: 0 })
          record[:currentval] = value
          unless record[:moving]
            record[:moving] = true
            record[:startingval] = value
            record[:farthestval] = value
          end
          start = record[:startingval]
          record[:farthestval] = value if (value - start).abs > (record[:farthestval] - start).abs
          return nil unless (record[:farthestval] - start).abs >= FAR && (value - start).abs <= BACK

          half_axis(record[:farthestval], axis)
        end

        def hat(hat, value)
          return nil unless index?(hat)

          @hats[hat] = value
          HAT_DIRECTIONS.include?(value) ? "h#{hat}.#{value}" : nil
        end

        def button(button, pressed)
          return nil unless index?(button)

          pressed = pressed && pressed != 0
          @buttons[button] = pressed
          pressed ? "b#{button}" : nil
        end

        # A new part starts every axis's journey afresh from its resting value.
        def reset_farthest
          @axes.each { |record| record[:farthestval] = record[:startingval] if record }
        end

        # The binding texts of everything held right now: axes pushed far,
        # each direction of a pushed hat (a diagonal lights both), pressed
        # buttons.
        def active_bindings
          active = []
          @axes.each_with_index do |record, axis|
            next unless record && record[:currentval].abs >= FAR

            active << half_axis(record[:currentval], axis)
          end
          @hats.each_with_index do |value, hat|
            next unless value.is_a?(Integer)

            HAT_DIRECTIONS.each { |bit| active << "h#{hat}.#{bit}" if value & bit != 0 }
          end
          @buttons.each_with_index { |pressed, button| active << "b#{button}" if pressed }
          active
        end

        private

        def half_axis(value, axis)
          (value < 0 ? "-a" : "+a") + axis.to_s
        end

        def index?(number)
          number.is_a?(Integer) && INDICES.include?(number)
        end
      end
    end
  end
end
