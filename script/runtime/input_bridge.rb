# Input and window events from the engine, applied to the models behind
# args.inputs, the grid and the events hash. The runtime answers the
# engine's calls and hands each one to this object (script/runtime/c_bridge.rb).
# The same entry points take recorded events back from a replay (with the
# sender tag :replay). The bridge's own state is what stays in place
# between events: where each stick rests and where the mouse was last.
module Lumo
  class Runtime
    class InputBridge
      RAW_CONTROLLER_KEY_LOOKUP = {
        1 => :up, 2 => :down, 3 => :left, 4 => :right,
        13 => :start, 14 => :b, 15 => :a, 16 => :x, 17 => :y,
        18 => :l1, 19 => :r1, 20 => :l3, 21 => :r3, 22 => :l2, 23 => :r2,
        24 => :directional_up, 25 => :directional_down,
        26 => :directional_left, 27 => :directional_right,
        28 => :select, 29 => :home
      }.freeze

      PLAYER_WORDS = %w[one two three four].freeze

      CONTROLLER_EVENTS = %i[key_down key_held key_up].freeze

      # The 16 stick axis callbacks, left_analog_x_player_1 … right_analog_y_player_4.
      ANALOG_AXES = [1, 2, 3, 4].flat_map do |player|
        %w[left right].flat_map do |side|
          %w[x y].map { |axis| :"#{side}_analog_#{axis}_player_#{player}" }
        end
      end.freeze

      # The callbacks made per player: key_down_player_one … key_up_player_four,
      # controller_one_connected … controller_four_disconnected and the sticks.
      PLAYER_CALLBACKS = (PLAYER_WORDS.flat_map do |word|
        CONTROLLER_EVENTS.map { |event| :"#{event}_player_#{word}" } +
          [:"controller_#{word}_connected", :"controller_#{word}_disconnected"]
      end + ANALOG_AXES).freeze

      # The callbacks a replay may call, each with the shape of its recorded
      # values. Nothing outside this table is ever called from replay data.
      #   :one / :two   the first one or two recorded values
      #   :touch        touch id, x, and y (kept in the count field)
      #   :touch_id     the touch id only
      #   :wheel        x and y, then the wheel's inversion flag (set when
      #                 the count is 3: the flag is the third value)
      REPLAY_ENTRY_POINTS = begin
        table = {
          key_down_raw: :two, key_up_raw: :two,
          mouse_move: :two, mouse_wheel: :wheel,
          mouse_button_pressed: :one, mouse_button_up: :one,
          finger_down: :touch, finger_move: :touch, finger_up: :touch_id
        }
        CONTROLLER_EVENTS.each do |event|
          PLAYER_WORDS.each { |word| table[:"#{event}_player_#{word}"] = :one }
        end
        ANALOG_AXES.each { |axis| table[axis] = :one }
        table
      end.freeze

      # A wheel event records x, y and, as a third value, whether the
      # wheel is inverted: the count is 3 then.
      WHEEL_INVERTED_COUNT = 3

      MOUSE_BUTTON_NAMES = %i[button_left button_middle button_right button_x1 button_x2].freeze

      DEVICE_AND_RENDER_SIZE_NAMES = %i[allscreen_left allscreen_right allscreen_top allscreen_bottom
                                        allscreen_width allscreen_height allscreen_offset_x allscreen_offset_y
                                        native_width native_height native_scale native_scale_enum].freeze

      MOUSE_REST_STATE = { x: 0, y: 0, previous_x: nil, previous_y: nil, previous_click: nil,
                           moved_at: nil, global_moved_at: nil }.freeze

      STICK_FIELDS = %i[left_analog_x_raw left_analog_y_raw right_analog_x_raw right_analog_y_raw
                        left_analog_x_perc left_analog_y_perc right_analog_x_perc right_analog_y_perc].freeze

      FINGER_SHORTCUTS = %i[finger_one finger_two finger_left finger_right].freeze

      # The last quantised value of each stick axis (nil before its first).
      attr_reader :stick_values

      def initialize(runtime)
        @runtime = runtime
        @stick_values = {}
        @last_mouse_position = nil
      end

      # ---- Window -----------------------------------------------------------

      # Keys held when the window loses focus report no release to it, so
      # every key is let go then.
      def window_keyboard_focus_changed(gained)
        keyboard = inputs.keyboard
        keyboard.has_focus = gained
        keyboard.clear unless gained
        nil
      end

      def window_mouse_focus_changed(gained)
        inputs.mouse.has_focus = gained
        nil
      end

      def set_resize_occurred(value)
        args.events[:resize_occurred] = value
        nil
      end

      def device_and_render_sizes(*values)
        grid = args.grid
        DEVICE_AND_RENDER_SIZE_NAMES.each_with_index { |name, i| grid.__send__(:"#{name}=", values[i]) }
        nil
      end

      def background_color
        args.outputs.background_color
      end

      def print_help_when_mouse_clicked
        mouse = inputs.mouse
        mouse.click
        mouse.previous_click
        nil
      end

      # ---- Coordinates ------------------------------------------------------

      def untransform_mouse_x(x)
        args.grid.untransform_x(x)
      end

      def untransform_mouse_y(y)
        args.grid.untransform_y(y)
      end

      # ---- Keyboard ---------------------------------------------------------

      def key_down_raw(raw_key, modifier, sender = false)
        if replay_refuses?(sender)
          return nil unless console_toggle_key?(raw_key, modifier)

          @runtime.recording.stop_replay
        end
        record_input(:key_down_raw, raw_key, modifier, 2, true)
        note_active(:keyboard)
        key_down_in_game(raw_key.to_i, modifier.to_i)
      end

      def key_up_raw(raw_key, modifier, sender = false)
        return nil if replay_refuses?(sender)

        record_input(:key_up_raw, raw_key, modifier, 2)
        key_up_in_game(raw_key.to_i, modifier.to_i)
      end

      # A key already held is not pressed again: auto-repeat only refreshes
      # the text and code of the last key.
      def key_down_in_game(raw_key, modifier)
        names = Lumo::KeyboardKeys.sdl_to_key(raw_key, modifier)
        return nil unless names

        keyboard = inputs.keyboard
        names = names.uniq
        keys = names - keyboard.key_held.truthy_keys
        keyboard.key_down.char = Lumo::KeyboardKeys.char_with_shift(raw_key, modifier)
        keyboard.key_down.raw_key = raw_key
        result = keyboard.key_down.set(keys, true)
        keyboard.remember_key_down(raw_key, names)
        result
      end

      # The keyboard knows which names the key set when it went down; the
      # names of the release event itself only count when it does not (the
      # modifiers may have changed since).
      def key_up_in_game(raw_key, modifier, sender = false)
        names = Lumo::KeyboardKeys.sdl_to_key(raw_key, modifier)
        return nil unless names

        keyboard = inputs.keyboard
        keyboard.key_up.set(keyboard.names_released_by(raw_key, names.uniq), true)
      end

      def textinput(str)
        inputs.text << str
        nil
      end

      # ---- Mouse ------------------------------------------------------------

      # The motion is measured in game coordinates from the last stored
      # position; the engine's own deltas are in window pixels and unused.
      def mouse_move_relative(mousex, mousey, relative_x, relative_y, sender = false)
        return nil if replay_refuses?(sender)

        record_input(:mouse_move, mousex, mousey, 2)
        @last_mouse_position = [mousex, mousey]
        note_active(:mouse)
        x = untransform_mouse_x(mousex)
        y = untransform_mouse_y(mousey)
        mouse = inputs.mouse
        mouse.moved = true
        mouse.previous_x = x if mouse.previous_x.nil?
        mouse.previous_y = y if mouse.previous_y.nil?
        mouse.x = x
        mouse.y = y
        mouse.relative_x = x - mouse.previous_x
        mouse.relative_y = y - mouse.previous_y
        mouse.previous_x = x
        mouse.previous_y = y
        mouse.moved_at = Kernel.tick_count
        mouse.global_moved_at = Kernel.global_tick_count
        nil
      end

      def mouse_move(mousex, mousey, sender = false)
        mouse_move_relative(mousex, mousey, 0, 0, sender)
      end

      def mouse_button_pressed(button, sender = false)
        return nil if replay_refuses?(sender)

        record_input(:mouse_button_pressed, button, 0, 1)
        note_active(:mouse)
        mouse = inputs.mouse
        update_mouse_buttons((mouse.button_bits || 0) | mouse_button_bit(button))
        mouse.click = Lumo::MousePoint.new(mouse.x, mouse.y)
        nil
      end

      def mouse_button_up(button, sender = false)
        return nil if replay_refuses?(sender)

        record_input(:mouse_button_up, button, 0, 1)
        mouse = inputs.mouse
        update_mouse_buttons((mouse.button_bits || 0) & ~mouse_button_bit(button))
        mouse.up = Lumo::MousePoint.new(mouse.x, mouse.y)
        nil
      end

      def mouse_pressed(mousex, mousey, sender = false)
        mouse_button_pressed(1, sender)
      end

      def mouse_up(mousex, mousey, sender = false)
        mouse_button_up(1, sender)
      end

      def update_mouse_buttons(newbuttons)
        mouse = inputs.mouse
        bits = newbuttons.to_i
        mouse.button_bits = bits
        MOUSE_BUTTON_NAMES.each_with_index { |name, i| mouse.__send__(:"#{name}=", (bits >> i) & 1 == 1) }
        nil
      end

      # Several wheel events in one tick add up in one wheel record.
      def mouse_wheel(x, y, inverted = false, sender = false)
        return nil if replay_refuses?(sender)

        record_input(:mouse_wheel, x, y, inverted ? WHEEL_INVERTED_COUNT : 2)
        note_active(:mouse)
        mouse = inputs.mouse
        wheel = mouse.wheel
        if wheel.nil?
          mouse.wheel = { x: x, y: y, inverted: inverted,
                          created_at: Kernel.tick_count, global_created_at: Kernel.global_tick_count }
        else
          wheel[:x] += x
          wheel[:y] += y
          wheel[:created_at] = Kernel.tick_count
          wheel[:global_created_at] = Kernel.global_tick_count
        end
        nil
      end

      # ---- Touch ------------------------------------------------------------

      def finger_down(touchid, touchx, touchy, sender = false)
        return nil if replay_refuses?(sender)

        record_input(:finger_down, touchid, touchx, touchy)
        note_active(:touch)
        id = touchid.to_i
        touches = inputs.touch
        touch = touches[id] ||= Lumo::FingerTouch.new
        touch.moved = true
        touch.down_at = Kernel.tick_count
        touch.moved_at = Kernel.tick_count
        touch.x = untransform_mouse_x(touchx)
        touch.y = untransform_mouse_y(touchy)
        order = inputs.touch_count || 0
        touch.touch_order = order
        inputs.touch_count = order + 1
        touch.global_down_at = Kernel.global_tick_count
        touch.global_moved_at = Kernel.global_tick_count
        finger_shortcuts(touch, touchx)
        nil
      end

      def finger_move(touchid, touchx, touchy, sender = false)
        return nil if replay_refuses?(sender)

        record_input(:finger_move, touchid, touchx, touchy)
        note_active(:touch)
        touch = inputs.touch[touchid.to_i]
        return nil unless touch

        touch.moved = true
        touch.moved_at = Kernel.tick_count
        touch.x = untransform_mouse_x(touchx)
        touch.y = untransform_mouse_y(touchy)
        touch.global_moved_at = Kernel.global_tick_count
        finger_shortcuts(touch, touchx)
        nil
      end

      def finger_up(touchid, sender = false)
        return nil if replay_refuses?(sender)

        record_input(:finger_up, touchid, 0, 0)
        touches = inputs.touch
        id = touchid.to_i
        touch = touches[id]
        if touch
          side = screen_side(canvas_x_of(touch.x))
          inputs.finger_left = nil if side == :left
          inputs.finger_right = nil if side == :right
          touches.delete(id)
          inputs.finger_one = nil if touch.touch_order == 0
          inputs.finger_two = nil if touch.touch_order == 1
        end
        if touches.empty?
          inputs.touch_count = 0
          FINGER_SHORTCUTS.each { |name| inputs.__send__(:"#{name}=", nil) }
        end
        nil
      end

      # ---- Controllers ------------------------------------------------------

      def controller_key_event(player_num, raw_key, event, sender = false)
        return nil if replay_refuses?(sender)

        unless CONTROLLER_EVENTS.include?(event)
          raise "  * ERROR:\n" \
                "  Layout#set_key failed for player_num: #{player_num}, raw_key: #{raw_key}, event: #{event}.\n" \
                "\n"
        end
        player = player_num.to_i
        label = RAW_CONTROLLER_KEY_LOOKUP.fetch(raw_key.to_i)
        word = player >= 1 ? PLAYER_WORDS[player - 1] : nil
        return nil unless word

        record_input(:"#{event}_player_#{word}", raw_key, 0, 1)
        note_active(:controller) if event == :key_down
        controller = controller_of(player)
        case event
        when :key_down then controller.activate_down(label)
        when :key_held then controller.activate_held(label)
        else controller.activate_up(label)
        end
        nil
      end

      def controller_key_down(player_num, raw_key, sender = false)
        controller_key_event(player_num, raw_key, :key_down, sender)
      end

      def controller_key_held(player_num, raw_key, sender = false)
        controller_key_event(player_num, raw_key, :key_held, sender)
      end

      def controller_key_up(player_num, raw_key, sender = false)
        controller_key_event(player_num, raw_key, :key_up, sender)
      end

      PLAYER_WORDS.each_with_index do |word, i|
        player = i + 1
        CONTROLLER_EVENTS.each do |event|
          define_method(:"#{event}_player_#{word}") do |raw_key, sender = false|
            controller_key_event(player, raw_key, event, sender)
          end
        end

        define_method(:"controller_#{word}_connected") do
          controller_of(player).connected = true
          nil
        end

        define_method(:"controller_#{word}_disconnected") do
          controller_of(player).connected = false
          nil
        end
      end

      # Values are quantised to multiples of 1000, so a stick resting with
      # some noise reports (and records) nothing after its first value.
      ANALOG_AXES.each do |axis|
        name = axis.to_s
        player = name[-1].to_i
        side = name.start_with?("left") ? "left" : "right"
        y_axis = name.include?("_y_")
        raw_field = :"#{side}_analog_#{y_axis ? 'y' : 'x'}_raw="
        perc_field = :"#{side}_analog_#{y_axis ? 'y' : 'x'}_perc="

        define_method(axis) do |value, sender = false|
          return nil if replay_refuses?(sender)

          quantised = (value.floor / 1000) * 1000
          return nil if @stick_values[axis] == quantised

          @stick_values[axis] = quantised
          record_input(axis, quantised, 0, 1)
          # Pushing a stick up gives a negative SDL value; the game sees up as positive.
          reported = y_axis ? -quantised : quantised
          controller = controller_of(player)
          controller.__send__(raw_field, reported)
          perc = analog_to_perc(reported)
          controller.__send__(perc_field, perc)
          # A stick pushed a quarter of its way counts as use; resting noise does not.
          note_active(:controller) if perc != 0
          nil
        end
      end

      def analog_to_perc(value)
        (value / 8000.0).to_i / 4.0
      end

      def left_controller_position(x, y, z, orientation_x, orientation_y, orientation_z)
        write_pose(controller_of(1).left_hand, x, y, z, orientation_x, orientation_y, orientation_z)
      end

      def right_controller_position(x, y, z, orientation_x, orientation_y, orientation_z)
        write_pose(controller_of(1).right_hand, x, y, z, orientation_x, orientation_y, orientation_z)
      end

      def headset_position(x, y, z, orientation_x, orientation_y, orientation_z)
        write_pose(inputs.headset, x, y, z, orientation_x, orientation_y, orientation_z)
      end

      def rawjoystick_connected(jid, joystickname, guid)
        @runtime.controller_config.rawjoystick_connected(jid, joystickname, guid)
      end

      def rawjoystick_disconnected(jid)
        @runtime.controller_config.rawjoystick_disconnected(jid)
      end

      def rawjoystick_axis(jid, axis, value)
        @runtime.controller_config.rawjoystick_axis(jid, axis, value)
      end

      def rawjoystick_hat(jid, hat, value)
        @runtime.controller_config.rawjoystick_hat(jid, hat, value)
      end

      def rawjoystick_button(jid, button, pressed)
        @runtime.controller_config.rawjoystick_button(jid, button, pressed)
      end

      # ---- Replay and recording ---------------------------------------------

      # Feeds one recorded event back through the runtime's callback of that
      # name with the sender tag :replay. Only the callbacks of
      # REPLAY_ENTRY_POINTS can be reached, and only with numbers, whatever
      # the replay data holds. Returns false (and logs) for a name outside
      # the table.
      def replay_input_event(name, value_1, value_2, value_count)
        key = name.is_a?(String) ? name.to_sym : name
        shape = key.is_a?(Symbol) ? REPLAY_ENTRY_POINTS[key] : nil
        unless shape
          @runtime.ffi_misc.log("Engine", 3,
                                "* WARNING:\nThe replay event #{name.inspect} is not an input event; it was skipped.\n")
          return false
        end

        v1 = replay_number(value_1)
        v2 = replay_number(value_2)
        count = replay_number(value_count)
        # Through the runtime's entry points, as the engine's own calls come.
        runtime = @runtime
        case shape
        when :one then runtime.__send__(key, v1, :replay)
        when :two then runtime.__send__(key, v1, v2, :replay)
        when :touch then runtime.__send__(key, v1, v2, count, :replay)
        when :touch_id then runtime.__send__(key, v1, :replay)
        when :wheel then runtime.__send__(key, v1, v2, count == WHEEL_INVERTED_COUNT, :replay)
        end
        true
      end

      # Called when a recording or a replay starts or stops, so that each
      # begins from the same input state: nothing held, no touches, the
      # mouse and the sticks at rest where a fresh start has them, and no
      # device marked as used last.
      def clear_inputs_for_recording!
        # The sticks are at rest (0) from here on, so a resting stick reports nothing new.
        ANALOG_AXES.each { |axis| @stick_values[axis] = 0 }
        @last_mouse_position = nil
        inputs.clear
        inputs.keyboard.key_held.clear
        mouse = inputs.mouse
        update_mouse_buttons(0)
        MOUSE_REST_STATE.each { |name, value| mouse.__send__(:"#{name}=", value) }
        inputs.controllers.each { |c| STICK_FIELDS.each { |name| c.__send__(:"#{name}=", 0) } }
        inputs.touch.clear
        FINGER_SHORTCUTS.each { |name| inputs.__send__(:"#{name}=", nil) }
        %i[last_active last_active_at last_active_global_at].each { |name| inputs.__send__(:"#{name}=", nil) }
        nil
      end

      # The input that stays in place without new events (where the mouse
      # is and where each stick rests), as the bridge calls that put it
      # back after clear_inputs_for_recording!: [[name, value, ...], ...].
      # Keys, buttons and touches are edges and are not carried over.
      def input_snapshot_events
        events = []
        events << [:mouse_move, *@last_mouse_position] if @last_mouse_position
        ANALOG_AXES.each do |axis|
          value = @stick_values[axis]
          events << [axis, value] if value && value != 0
        end
        events
      end

      private

      def args
        @runtime.args
      end

      def inputs
        @runtime.args.inputs
      end

      def controller_of(player)
        inputs.controllers[player - 1]
      end

      # Live input is ignored while a replay runs.
      def replay_refuses?(sender)
        sender != :replay && @runtime.recording.is_replaying?
      end

      def record_input(name, value_1, value_2, count, *rest)
        @runtime.recording.record_input_history(name, value_1, value_2, count, *rest)
      end

      def replay_number(value)
        case value
        when Integer, Float then value
        when String then value.to_f
        else 0
        end
      end

      # Whether a key press is one of the console's keys (the one live key
      # that a replay does not swallow).
      def console_toggle_key?(raw_key, modifier)
        code = raw_key.to_i
        char = Lumo::KeyboardKeys.char_with_shift(code, modifier.to_i)
        names = Lumo::KeyboardKeys.char_to_method(char, code)
        return false unless names && names[0]

        @runtime.console.console_toggle_keys.include?(:"#{names[0]}!")
      end

      # Which kind of device the player used last. The engine doubles the
      # first finger as the mouse; those mouse events do not hide the touch.
      def note_active(kind)
        return if kind == :mouse && inputs.last_active == :touch &&
                  inputs.last_active_global_at == Kernel.global_tick_count

        inputs.mark_active(kind)
      end

      # Buttons are numbered from 1; anything else sets no bit.
      def mouse_button_bit(button)
        number = button.to_i
        number >= 1 && number <= 32 ? 1 << (number - 1) : 0
      end

      # The left and right halves of the canvas, split in its middle in the
      # engine's canvas coordinates whatever the grid's origin and the
      # orientation; the middle itself belongs to neither half.
      def screen_side(canvas_x)
        half = (@runtime.logical_width || 1280) / 2.0
        return :left if canvas_x < half
        return :right if canvas_x > half

        nil
      end

      def canvas_x_of(game_x)
        args.grid.transform_x(game_x)
      end

      def finger_shortcuts(touch, canvas_x)
        inputs.finger_one = touch if touch.touch_order == 0
        inputs.finger_two = touch if touch.touch_order == 1
        side = screen_side(canvas_x)
        return unless side

        shortcut = { x: touch.x, y: touch.y, w: 1, h: 1 }
        if side == :left
          inputs.finger_left = shortcut
        else
          inputs.finger_right = shortcut
        end
      end

      # A pose is a hash of a position and an orientation, each x, y and z.
      def write_pose(pose, x, y, z, orientation_x, orientation_y, orientation_z)
        write_xyz(pose[:position], x, y, z)
        write_xyz(pose[:orientation], orientation_x, orientation_y, orientation_z)
        nil
      end

      def write_xyz(target, x, y, z)
        target[:x] = x
        target[:y] = y
        target[:z] = z
      end
    end
  end
end
