# args.inputs: every input model in one place — the keyboard, the mouse,
# touch points, the four controllers and the text typed in this tick —
# with directions combined over the keyboard and the first controller.
module Lumo
  class Inputs
    include Lumo::DirectionalAxes

    attr_reader :controllers, :keyboard, :mouse, :touch
    attr_accessor :finger_one, :finger_two, :finger_left, :finger_right,
                  :text, :http_requests, :history, :headset,
                  # Touch order of the next finger down; 0 again once every finger is lifted.
                  :touch_count,
                  # The kind of device the player used last (:keyboard, :mouse,
                  # :touch or :controller), with the game and global ticks of that use.
                  :last_active, :last_active_at, :last_active_global_at

    def initialize
      @controllers = Array.new(4) { Lumo::Controller.new }
      @keyboard = Lumo::Keyboard.new
      @mouse = Lumo::Mouse.new
      @touch = {}
      @finger_one = nil
      @finger_two = nil
      @finger_left = nil
      @finger_right = nil
      @text = []
      @http_requests = []
      @history = nil
      @headset = { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0 } }
      @touch_count = 0
      @last_active = nil
      @last_active_at = nil
      @last_active_global_at = nil
    end

    def controller_one
      @controllers[0]
    end

    def controller_two
      @controllers[1]
    end

    def controller_three
      @controllers[2]
    end

    def controller_four
      @controllers[3]
    end

    def up
      @keyboard.up || controller_one.up
    end

    def down
      @keyboard.down || controller_one.down
    end

    def left
      @keyboard.left || controller_one.left
    end

    def right
      @keyboard.right || controller_one.right
    end

    def directional_vector
      @keyboard.directional_vector || controller_one.directional_vector
    end

    def directional_angle
      @keyboard.directional_angle || controller_one.directional_angle
    end

    def click
      current = @mouse.click
      current ? current.point : nil
    end

    # Notes which kind of device the player just used.
    def mark_active(kind)
      @last_active = kind
      @last_active_at = Kernel.tick_count
      @last_active_global_at = Kernel.global_tick_count
      nil
    end

    # Forgets every input: nothing pressed or held, no touches.
    def clear
      @mouse.clear
      @keyboard.clear
      @controllers.each(&:clear)
      @touch.clear
      @http_requests.clear
      @finger_one = nil
      @finger_two = nil
      @finger_left = nil
      @finger_right = nil
      @touch_count = 0
      nil
    end

    # After each game tick: what happened only in this tick is gone.
    def clear_tick_edges
      @controllers.each(&:clear_edges)
      @mouse.clear
      @text.clear
      @http_requests.clear
      nil
    end

    # A finger is new in exactly one game tick.
    def age_touches
      @touch.each_value { |finger| finger.first_tick_down = false }
      nil
    end

    def serialize
      { controller_one: controller_one.serialize, controller_two: controller_two.serialize,
        controller_three: controller_three.serialize, controller_four: controller_four.serialize,
        keyboard: @keyboard.serialize, mouse: @mouse.serialize, text: @text.dup }
    end

    def inspect
      serialize.to_s
    end

    def to_s
      serialize.to_s
    end
  end
end
