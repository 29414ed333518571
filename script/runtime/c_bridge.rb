# Calls the engine makes into the runtime between simulation steps: rates,
# log lines, window information and input events. The input callbacks are
# also the entry points through which a replay feeds recorded events back
# (with the sender tag :replay).
#
# The input models behind args.inputs join the runtime piece by piece, so
# every write goes through a guard that skips a model (or a field) that is
# not there. What the bridge keeps itself (the 16 stick memories) is kept
# either way.
module Lumo
  class Runtime
    module CBridge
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

      # The console's keys when no console answers for them.
      DEFAULT_CONSOLE_TOGGLE_KEYS = %i[backtick! tilde! superscript_two! section_sign! ordinal_indicator! circumflex!].freeze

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

      # ---- Frame rate, logs, window ------------------------------------

      def current_fps(simulation_fps, rendering_fps)
        @current_framerate_calc = simulation_fps
        @current_framerate_render = rendering_fps
      end

      # Every published log line also goes to the in-game console.
      def new_log_entry(level, ticks, subsystem, str)
        @console.add_text(str, level) if @console
      end

      # Keys held when the window loses focus report no release to it, so
      # every key is let go then.
      def window_keyboard_focus_changed(gained)
        keyboard = __bridge_model__(:keyboard)
        __bridge_set__(keyboard, :has_focus, gained)
        keyboard.clear if !gained && keyboard.respond_to?(:clear)
        nil
      end

      def window_mouse_focus_changed(gained)
        __bridge_set__(__bridge_model__(:mouse), :has_focus, gained)
        nil
      end

      def set_resize_occurred(value)
        events = args ? args.events : nil
        if events.is_a?(Hash)
          events[:resize_occurred] = value
        else
          __bridge_set__(events, :resize_occurred, value)
        end
        nil
      end

      DEVICE_AND_RENDER_SIZE_NAMES = %i[allscreen_left allscreen_right allscreen_top allscreen_bottom
                                        allscreen_width allscreen_height allscreen_offset_x allscreen_offset_y
                                        native_width native_height native_scale native_scale_enum].freeze

      def device_and_render_sizes(allscreen_left, allscreen_right, allscreen_top, allscreen_bottom,
                                  allscreen_width, allscreen_height, allscreen_offset_x, allscreen_offset_y,
                                  native_width, native_height, native_scale, native_scale_enum)
        grid = args ? args.grid : nil
        return nil unless grid

        values = [allscreen_left, allscreen_right, allscreen_top, allscreen_bottom,
                  allscreen_width, allscreen_height, allscreen_offset_x, allscreen_offset_y,
                  native_width, native_height, native_scale, native_scale_enum]
        DEVICE_AND_RENDER_SIZE_NAMES.each_with_index { |name, i| __bridge_set__(grid, name, values[i]) }
        nil
      end

      def background_color
        outputs = args ? args.outputs : nil
        outputs && outputs.respond_to?(:background_color) ? outputs.background_color : nil
      end

      def print_help_when_mouse_clicked
        mouse = __bridge_model__(:mouse)
        return nil unless mouse

        mouse.click if mouse.respond_to?(:click)
        mouse.previous_click if mouse.respond_to?(:previous_click)
        nil
      end

      # ---- Coordinates --------------------------------------------------

      def untransform_mouse_x(x)
        grid = args ? args.grid : nil
        grid ? grid.untransform_x(x) : x
      end

      def untransform_mouse_y(y)
        grid = args ? args.grid : nil
        grid ? grid.untransform_y(y) : y
      end

      # ---- Keyboard -----------------------------------------------------

      def key_down_raw(raw_key, modifier, sender = false)
        if __replay_refuses__(sender)
          return nil unless __console_toggle_key__(raw_key, modifier)

          @recording.stop_replay if @recording.respond_to?(:stop_replay)
        end
        __record_input__(:key_down_raw, raw_key, modifier, 2, true)
        __note_active__(:keyboard)
        key_down_in_game(raw_key.to_i, modifier.to_i)
      end

      def key_up_raw(raw_key, modifier, sender = false)
        return nil if __replay_refuses__(sender)

        __record_input__(:key_up_raw, raw_key, modifier, 2)
        key_up_in_game(raw_key.to_i, modifier.to_i)
      end

      # A key already held is not pressed again: auto-repeat only refreshes
      # the text and code of the last key.
      def key_down_in_game(raw_key, modifier)
        keys_class = __bridge_keyboard_keys__
        keyboard = __bridge_model__(:keyboard)
        return nil unless keys_class && keyboard

        names = keys_class.sdl_to_key(raw_key, modifier)
        return nil unless names

        names = names.uniq
        keys = names - keyboard.key_held.truthy_keys
        keyboard.key_down.char = keys_class.char_with_shift(raw_key, modifier)
        keyboard.key_down.raw_key = raw_key
        result = keyboard.key_down.set(keys, true)
        keyboard.remember_key_down(raw_key, names) if keyboard.respond_to?(:remember_key_down)
        result
      end

      # The keyboard knows which names the key set when it went down; the
      # names of the release event itself only count when it does not (the
      # modifiers may have changed since).
      def key_up_in_game(raw_key, modifier, sender = false)
        keys_class = __bridge_keyboard_keys__
        keyboard = __bridge_model__(:keyboard)
        return nil unless keys_class && keyboard

        names = keys_class.sdl_to_key(raw_key, modifier)
        return nil unless names

        names = names.uniq
        names = keyboard.names_released_by(raw_key, names) if keyboard.respond_to?(:names_released_by)
        keyboard.key_up.set(names, true)
      end

      def textinput(str)
        text = __bridge_model__(:text)
        text << str if text
        nil
      end

      # ---- Mouse --------------------------------------------------------

      # The motion is measured in game coordinates from the last stored
      # position; the engine's own deltas are in window pixels and unused.
      def mouse_move_relative(mousex, mousey, relative_x, relative_y, sender = false)
        return nil if __replay_refuses__(sender)

        __record_input__(:mouse_move, mousex, mousey, 2)
        @last_mouse_position = [mousex, mousey]
        __note_active__(:mouse)
        x = untransform_mouse_x(mousex)
        y = untransform_mouse_y(mousey)
        mouse = __bridge_model__(:mouse)
        return nil unless mouse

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
        __bridge_set__(mouse, :global_moved_at, Kernel.global_tick_count)
        nil
      end

      def mouse_move(mousex, mousey, sender = false)
        mouse_move_relative(mousex, mousey, 0, 0, sender)
      end

      def mouse_button_pressed(button, sender = false)
        return nil if __replay_refuses__(sender)

        __record_input__(:mouse_button_pressed, button, 0, 1)
        __note_active__(:mouse)
        mouse = __bridge_model__(:mouse)
        return nil unless mouse

        bit = __mouse_button_bit__(button)
        update_mouse_buttons((mouse.button_bits || 0) | bit)
        __bridge_set__(mouse, :click, __mouse_point__(mouse))
        nil
      end

      def mouse_button_up(button, sender = false)
        return nil if __replay_refuses__(sender)

        __record_input__(:mouse_button_up, button, 0, 1)
        mouse = __bridge_model__(:mouse)
        return nil unless mouse

        bit = __mouse_button_bit__(button)
        update_mouse_buttons((mouse.button_bits || 0) & ~bit)
        __bridge_set__(mouse, :up, __mouse_point__(mouse))
        nil
      end

      def mouse_pressed(mousex, mousey, sender = false)
        mouse_button_pressed(1, sender)
      end

      def mouse_up(mousex, mousey, sender = false)
        mouse_button_up(1, sender)
      end

      MOUSE_BUTTON_NAMES = %i[button_left button_middle button_right button_x1 button_x2].freeze

      def update_mouse_buttons(newbuttons)
        mouse = __bridge_model__(:mouse)
        return nil unless mouse

        bits = newbuttons.to_i
        mouse.button_bits = bits
        MOUSE_BUTTON_NAMES.each_with_index { |name, i| __bridge_set__(mouse, name, (bits >> i) & 1 == 1) }
        nil
      end

      # A wheel event records x, y and, as a third value, whether the
      # wheel is inverted: the count is 3 then.
      WHEEL_INVERTED_COUNT = 3

      # Several wheel events in one tick add up in one wheel record.
      def mouse_wheel(x, y, inverted = false, sender = false)
        return nil if __replay_refuses__(sender)

        __record_input__(:mouse_wheel, x, y, inverted ? WHEEL_INVERTED_COUNT : 2)
        __note_active__(:mouse)
        mouse = __bridge_model__(:mouse)
        return nil unless mouse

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

      # ---- Touch --------------------------------------------------------

      def finger_down(touchid, touchx, touchy, sender = false)
        return nil if __replay_refuses__(sender)

        __record_input__(:finger_down, touchid, touchx, touchy)
        __note_active__(:touch)
        inputs = __bridge_inputs__
        touches = __bridge_model__(:touch)
        return nil unless touches && Lumo.const_defined?(:FingerTouch)

        id = touchid.to_i
        touch = touches[id]
        unless touch
          touch = Lumo::FingerTouch.new
          touches[id] = touch
        end
        x = untransform_mouse_x(touchx)
        y = untransform_mouse_y(touchy)
        touch.moved = true
        touch.down_at = Kernel.tick_count
        touch.moved_at = Kernel.tick_count
        touch.x = x
        touch.y = y
        order = inputs.touch_count || 0
        touch.touch_order = order
        inputs.touch_count = order + 1
        touch.global_down_at = Kernel.global_tick_count
        touch.global_moved_at = Kernel.global_tick_count
        __finger_shortcuts__(inputs, touch, touchx)
        nil
      end

      def finger_move(touchid, touchx, touchy, sender = false)
        return nil if __replay_refuses__(sender)

        __record_input__(:finger_move, touchid, touchx, touchy)
        __note_active__(:touch)
        inputs = __bridge_inputs__
        touches = __bridge_model__(:touch)
        return nil unless touches

        touch = touches[touchid.to_i]
        return nil unless touch

        touch.moved = true
        touch.moved_at = Kernel.tick_count
        touch.x = untransform_mouse_x(touchx)
        touch.y = untransform_mouse_y(touchy)
        touch.global_moved_at = Kernel.global_tick_count
        __finger_shortcuts__(inputs, touch, touchx)
        nil
      end

      def finger_up(touchid, sender = false)
        return nil if __replay_refuses__(sender)

        __record_input__(:finger_up, touchid, 0, 0)
        inputs = __bridge_inputs__
        touches = __bridge_model__(:touch)
        return nil unless touches

        id = touchid.to_i
        touch = touches[id]
        if touch
          side = __screen_side__(__canvas_x_of__(touch.x))
          __bridge_set__(inputs, :finger_left, nil) if side == :left
          __bridge_set__(inputs, :finger_right, nil) if side == :right
          touches.delete(id)
          __bridge_set__(inputs, :finger_one, nil) if touch.touch_order == 0
          __bridge_set__(inputs, :finger_two, nil) if touch.touch_order == 1
        end
        if touches.empty?
          inputs.touch_count = 0
          %i[finger_one finger_two finger_left finger_right].each { |name| __bridge_set__(inputs, name, nil) }
        end
        nil
      end

      # ---- Controllers --------------------------------------------------

      def controller_key_event(player_num, raw_key, event, sender = false)
        return nil if __replay_refuses__(sender)

        unless CONTROLLER_EVENTS.include?(event)
          raise "  * ERROR:\n" \
                "  Layout#set_key failed for player_num: #{player_num}, raw_key: #{raw_key}, event: #{event}.\n" \
                "\n"
        end
        player = player_num.to_i
        label = RAW_CONTROLLER_KEY_LOOKUP.fetch(raw_key.to_i)
        word = player >= 1 ? PLAYER_WORDS[player - 1] : nil
        return nil unless word

        __record_input__(:"#{event}_player_#{word}", raw_key, 0, 1)
        __note_active__(:controller) if event == :key_down
        controller = __bridge_controller__(player)
        return nil unless controller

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
          __bridge_set__(__bridge_controller__(player), :connected, true)
          nil
        end

        define_method(:"controller_#{word}_disconnected") do
          __bridge_set__(__bridge_controller__(player), :connected, false)
          nil
        end
      end

      # Values are quantised to multiples of 1000, so a stick resting with
      # some noise reports (and records) nothing after its first value.
      ANALOG_AXES.each do |axis|
        name = axis.to_s
        memory = :"@previous_#{name}"
        player = name[-1].to_i
        side = name.start_with?("left") ? "left" : "right"
        y_axis = name.include?("_y_")
        raw_field = :"#{side}_analog_#{y_axis ? 'y' : 'x'}_raw"
        perc_field = :"#{side}_analog_#{y_axis ? 'y' : 'x'}_perc"

        define_method(axis) do |value, sender = false|
          return nil if __replay_refuses__(sender)

          quantised = (value.floor / 1000) * 1000
          return nil if instance_variable_get(memory) == quantised

          instance_variable_set(memory, quantised)
          __record_input__(axis, quantised, 0, 1)
          # Pushing a stick up gives a negative SDL value; the game sees up as positive.
          reported = y_axis ? -quantised : quantised
          controller = __bridge_controller__(player)
          __bridge_set__(controller, raw_field, reported)
          perc = analog_to_perc(reported)
          __bridge_set__(controller, perc_field, perc)
          # A stick pushed a quarter of its way counts as use; resting noise does not.
          __note_active__(:controller) if perc != 0
          nil
        end
      end

      def analog_to_perc(value)
        (value / 8000.0).to_i / 4.0
      end

      def left_controller_position(x, y, z, orientation_x, orientation_y, orientation_z)
        controller = __bridge_controller__(1)
        return nil unless controller && controller.respond_to?(:left_hand)

        __write_pose__(controller.left_hand, x, y, z, orientation_x, orientation_y, orientation_z)
      end

      def right_controller_position(x, y, z, orientation_x, orientation_y, orientation_z)
        controller = __bridge_controller__(1)
        return nil unless controller && controller.respond_to?(:right_hand)

        __write_pose__(controller.right_hand, x, y, z, orientation_x, orientation_y, orientation_z)
      end

      def headset_position(x, y, z, orientation_x, orientation_y, orientation_z)
        __write_pose__(__bridge_model__(:headset), x, y, z, orientation_x, orientation_y, orientation_z)
      end

      def rawjoystick_connected(jid, joystickname, guid)
        __controller_config_call__(:rawjoystick_connected, jid, joystickname, guid)
      end

      def rawjoystick_disconnected(jid)
        __controller_config_call__(:rawjoystick_disconnected, jid)
      end

      def rawjoystick_axis(jid, axis, value)
        __controller_config_call__(:rawjoystick_axis, jid, axis, value)
      end

      def rawjoystick_hat(jid, hat, value)
        __controller_config_call__(:rawjoystick_hat, jid, hat, value)
      end

      def rawjoystick_button(jid, button, pressed)
        __controller_config_call__(:rawjoystick_button, jid, button, pressed)
      end

      # ---- Replay and recording -----------------------------------------

      # Feeds one recorded event back through its callback with the sender
      # tag :replay. Only the callbacks of REPLAY_ENTRY_POINTS can be
      # reached, and only with numbers, whatever the replay data holds.
      # Returns false (and logs) for a name outside the table.
      def replay_input_event(name, value_1, value_2, value_count)
        key = name.is_a?(String) ? name.to_sym : name
        shape = key.is_a?(Symbol) ? REPLAY_ENTRY_POINTS[key] : nil
        unless shape
          runtime_log(3, "* WARNING:\nThe replay event #{name.inspect} is not an input event; it was skipped.\n")
          return false
        end

        v1 = __replay_number__(value_1)
        v2 = __replay_number__(value_2)
        count = __replay_number__(value_count)
        case shape
        when :one then __send__(key, v1, :replay)
        when :two then __send__(key, v1, v2, :replay)
        when :touch then __send__(key, v1, v2, count, :replay)
        when :touch_id then __send__(key, v1, :replay)
        when :wheel then __send__(key, v1, v2, count == WHEEL_INVERTED_COUNT, :replay)
        end
        true
      end

      # Called when a recording or a replay starts or stops, so that each
      # begins from the same input state: nothing held, no touches, the
      # mouse and the sticks at rest where a
      # fresh start has them, and no device marked as used last.
      def clear_inputs_for_recording!
        # The sticks are at rest (0) from here on, so a resting stick reports nothing new.
        ANALOG_AXES.each { |axis| instance_variable_set(:"@previous_#{axis}", 0) }
        @last_mouse_position = nil
        inputs = __bridge_inputs__
        return nil unless inputs

        inputs.clear if inputs.respond_to?(:clear)
        keyboard = __bridge_model__(:keyboard)
        if keyboard && keyboard.respond_to?(:key_held)
          held = keyboard.key_held
          held.clear if held.respond_to?(:clear)
        end
        mouse = __bridge_model__(:mouse)
        if mouse
          update_mouse_buttons(0) if mouse.respond_to?(:button_bits=)
          MOUSE_REST_STATE.each { |name, value| __bridge_set__(mouse, name, value) }
        end
        controllers = __bridge_model__(:controllers)
        controllers.each { |c| STICK_FIELDS.each { |name| __bridge_set__(c, name, 0) } } if controllers
        touches = __bridge_model__(:touch)
        touches.clear if touches.respond_to?(:clear)
        %i[finger_one finger_two finger_left finger_right].each { |name| __bridge_set__(inputs, name, nil) }
        %i[last_active last_active_at last_active_global_at].each { |name| __bridge_set__(inputs, name, nil) }
        nil
      end

      MOUSE_REST_STATE = { x: 0, y: 0, previous_x: nil, previous_y: nil, previous_click: nil,
                           moved_at: nil, global_moved_at: nil }.freeze

      STICK_FIELDS = %i[left_analog_x_raw left_analog_y_raw right_analog_x_raw right_analog_y_raw
                        left_analog_x_perc left_analog_y_perc right_analog_x_perc right_analog_y_perc].freeze

      # The input that stays in place without new events (where the mouse
      # is and where each stick rests), as the bridge calls that put it
      # back after clear_inputs_for_recording!: [[name, value, ...], ...].
      # Keys, buttons and touches are edges and are not carried over.
      def input_snapshot_events
        events = []
        events << [:mouse_move, *@last_mouse_position] if @last_mouse_position
        ANALOG_AXES.each do |axis|
          value = instance_variable_get(:"@previous_#{axis}")
          events << [axis, value] if value && value != 0
        end
        events
      end

      private

      def __replaying__?
        @recording && @recording.respond_to?(:is_replaying?) && @recording.is_replaying? ? true : false
      end

      # Live input is ignored while a replay runs.
      def __replay_refuses__(sender)
        sender != :replay && __replaying__?
      end

      def __record_input__(name, value_1, value_2, count, *rest)
        return nil unless @recording && @recording.respond_to?(:record_input_history)

        @recording.record_input_history(name, value_1, value_2, count, *rest)
      end

      def __replay_number__(value)
        case value
        when Integer, Float then value
        when String then value.to_f
        else 0
        end
      end

      # Whether a key press is one of the console's keys (the one live key
      # that a replay does not swallow).
      def __console_toggle_key__(raw_key, modifier)
        keys_class = __bridge_keyboard_keys__
        return false unless keys_class

        code = raw_key.to_i
        char = keys_class.char_with_shift(code, modifier.to_i)
        names = keys_class.char_to_method(char, code)
        return false unless names && names[0]

        toggle_keys = @console && @console.respond_to?(:console_toggle_keys) ? @console.console_toggle_keys : DEFAULT_CONSOLE_TOGGLE_KEYS
        toggle_keys.include?(:"#{names[0]}!")
      end

      # Which kind of device the player used last. The engine doubles the
      # first finger as the mouse; those mouse events do not hide the touch.
      def __note_active__(kind)
        inputs = __bridge_inputs__
        return unless inputs.respond_to?(:mark_active)
        return if kind == :mouse && inputs.last_active == :touch &&
                  inputs.last_active_global_at == Kernel.global_tick_count

        inputs.mark_active(kind)
      end

      def __bridge_keyboard_keys__
        Lumo.const_defined?(:KeyboardKeys) ? Lumo::KeyboardKeys : nil
      end

      def __bridge_inputs__
        args ? args.inputs : nil
      end

      def __bridge_model__(name)
        inputs = __bridge_inputs__
        inputs && inputs.respond_to?(name) ? inputs.send(name) : nil
      end

      def __bridge_controller__(player)
        controllers = __bridge_model__(:controllers)
        controllers ? controllers[player - 1] : nil
      end

      def __bridge_set__(target, name, value)
        setter = :"#{name}="
        target.send(setter, value) if target && target.respond_to?(setter)
      end

      # Buttons are numbered from 1; anything else sets no bit.
      def __mouse_button_bit__(button)
        number = button.to_i
        number >= 1 && number <= 32 ? 1 << (number - 1) : 0
      end

      def __mouse_point__(mouse)
        Lumo.const_defined?(:MousePoint) ? Lumo::MousePoint.new(mouse.x, mouse.y) : nil
      end

      # The left and right halves of the canvas, split in its middle in the
      # engine's canvas coordinates whatever the grid's origin and the
      # orientation; the middle itself belongs to neither half.
      def __screen_side__(canvas_x)
        half = (logical_width || 1280) / 2.0
        return :left if canvas_x < half
        return :right if canvas_x > half

        nil
      end

      def __canvas_x_of__(game_x)
        grid = args ? args.grid : nil
        grid ? grid.transform_x(game_x) : game_x
      end

      def __finger_shortcuts__(inputs, touch, canvas_x)
        __bridge_set__(inputs, :finger_one, touch) if touch.touch_order == 0
        __bridge_set__(inputs, :finger_two, touch) if touch.touch_order == 1
        side = __screen_side__(canvas_x)
        return unless side

        __bridge_set__(inputs, side == :left ? :finger_left : :finger_right, { x: touch.x, y: touch.y, w: 1, h: 1 })
      end

      def __write_pose__(target, x, y, z, orientation_x, orientation_y, orientation_z)
        return nil unless target

        __write_xyz__(target.is_a?(Hash) ? target[:position] : __bridge_field__(target, :position), x, y, z)
        __write_xyz__(target.is_a?(Hash) ? target[:orientation] : __bridge_field__(target, :orientation),
                      orientation_x, orientation_y, orientation_z)
        nil
      end

      def __bridge_field__(target, name)
        target.respond_to?(name) ? target.send(name) : nil
      end

      def __write_xyz__(target, x, y, z)
        return unless target

        if target.is_a?(Hash)
          target[:x] = x
          target[:y] = y
          target[:z] = z
        else
          __bridge_set__(target, :x, x)
          __bridge_set__(target, :y, y)
          __bridge_set__(target, :z, z)
        end
      end

      def __controller_config_call__(name, *values)
        config = @controller_config
        return nil unless config && config.respond_to?(name)

        config.send(name, *values)
      end
    end

    include CBridge
  end
end
