# One player's game controller: three key tables (pressed in this tick,
# held, released in this tick) and the analog stick values. The engine's
# bridge fills them from gamepad events; the runtime empties the pressed
# and released tables after every game tick.
module Lumo
  class Controller
    class Keys
      include Lumo::Serialize

      LABELS = %i[up down left right a b x y l1 r1 l2 r2 l3 r3 start select home
                  directional_up directional_down directional_left directional_right].freeze

      attr_accessor(*LABELS)

      alias back select
      alias back= select=
      alias guide home
      alias guide= home=

      # A key is marked with the tick the game sees next: the event arrives
      # between ticks, before the game tick is counted up.
      def activate(key)
        __send__(:"#{key}=", Kernel.tick_count + 1)
      end

      def deactivate(key)
        __send__(:"#{key}=", nil)
      end

      def clear
        LABELS.each { |label| deactivate(label) }
        nil
      end

      def truthy_keys
        LABELS.select { |label| __send__(label) }
      end
    end

    attr_accessor :key_down, :key_held, :key_up,
                  :left_analog_x_raw, :left_analog_y_raw, :right_analog_x_raw, :right_analog_y_raw,
                  :left_analog_x_perc, :left_analog_y_perc, :right_analog_x_perc, :right_analog_y_perc,
                  :connected

    def initialize
      @key_down = Keys.new
      @key_held = Keys.new
      @key_up = Keys.new
      @left_analog_x_raw = 0
      @left_analog_y_raw = 0
      @right_analog_x_raw = 0
      @right_analog_y_raw = 0
      @left_analog_x_perc = 0
      @left_analog_y_perc = 0
      @right_analog_x_perc = 0
      @right_analog_y_perc = 0
      @connected = false
    end

    # The tracked hands' poses; this platform has no tracked hands, so the
    # engine reports them at the origin.
    def left_hand
      @left_hand ||= { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0 } }
    end

    def right_hand
      @right_hand ||= { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0 } }
    end

    def activate_down(key)
      @key_down.activate(key)
      @key_held.deactivate(key)
      @key_up.deactivate(key)
    end

    # A key keeps the tick of its first held report.
    def activate_held(key)
      @key_down.deactivate(key)
      @key_held.activate(key) unless @key_held.__send__(key)
      @key_up.deactivate(key)
    end

    def activate_up(key)
      @key_down.deactivate(key)
      @key_held.deactivate(key)
      @key_up.activate(key)
    end

    # Directions read the released and held tables, like the keyboard's
    # arrows: true from the tick after the press through the release tick.
    def up
      @key_up.up || @key_held.up
    end

    def down
      @key_up.down || @key_held.down
    end

    def left
      @key_up.left || @key_held.left
    end

    def right
      @key_up.right || @key_held.right
    end

    def clear
      @key_down.clear
      @key_held.clear
      @key_up.clear
      nil
    end

    # The per-tick edges: what went down or up in this tick.
    def clear_edges
      @key_down.clear
      @key_up.clear
      nil
    end

    def serialize
      { key_down: @key_down.serialize, key_held: @key_held.serialize, key_up: @key_up.serialize }
    end

    def inspect
      serialize.to_s
    end

    def to_s
      serialize.to_s
    end

    include Lumo::DirectionalInputHelperMethods
  end
end
