# Calls the engine makes into the runtime between simulation steps: rates,
# log lines, window information and input events. The engine calls these
# names on the runtime (boot checks that each exists); the input and window
# events are handed on, one line each, to the runtime's input bridge
# (script/runtime/input_bridge.rb), which keeps their state.
module Lumo
  class Runtime
    module CBridge
      # ---- Frame rate and logs -------------------------------------------

      def current_fps(simulation_fps, rendering_fps)
        @current_framerate_calc = simulation_fps
        @current_framerate_render = rendering_fps
      end

      # Every published log line also goes to the in-game console.
      def new_log_entry(level, ticks, subsystem, str)
        @console.add_text(str, level)
      end

      # ---- Window ----------------------------------------------------------

      def window_keyboard_focus_changed(gained); @input_bridge.window_keyboard_focus_changed(gained); end
      def window_mouse_focus_changed(gained); @input_bridge.window_mouse_focus_changed(gained); end
      def set_resize_occurred(value); @input_bridge.set_resize_occurred(value); end
      def device_and_render_sizes(*sizes); @input_bridge.device_and_render_sizes(*sizes); end
      def background_color; @input_bridge.background_color; end
      def print_help_when_mouse_clicked; @input_bridge.print_help_when_mouse_clicked; end
      def untransform_mouse_x(x); @input_bridge.untransform_mouse_x(x); end
      def untransform_mouse_y(y); @input_bridge.untransform_mouse_y(y); end

      # ---- Keyboard, mouse and touch ---------------------------------------

      def key_down_raw(raw_key, modifier, sender = false); @input_bridge.key_down_raw(raw_key, modifier, sender); end
      def key_up_raw(raw_key, modifier, sender = false); @input_bridge.key_up_raw(raw_key, modifier, sender); end
      def key_down_in_game(raw_key, modifier); @input_bridge.key_down_in_game(raw_key, modifier); end
      def key_up_in_game(raw_key, modifier, sender = false); @input_bridge.key_up_in_game(raw_key, modifier, sender); end
      def textinput(str); @input_bridge.textinput(str); end
      def mouse_move_relative(x, y, relative_x, relative_y, sender = false); @input_bridge.mouse_move_relative(x, y, relative_x, relative_y, sender); end
      def mouse_move(x, y, sender = false); @input_bridge.mouse_move(x, y, sender); end
      def mouse_button_pressed(button, sender = false); @input_bridge.mouse_button_pressed(button, sender); end
      def mouse_button_up(button, sender = false); @input_bridge.mouse_button_up(button, sender); end
      def mouse_pressed(x, y, sender = false); @input_bridge.mouse_pressed(x, y, sender); end
      def mouse_up(x, y, sender = false); @input_bridge.mouse_up(x, y, sender); end
      def update_mouse_buttons(newbuttons); @input_bridge.update_mouse_buttons(newbuttons); end
      def mouse_wheel(x, y, inverted = false, sender = false); @input_bridge.mouse_wheel(x, y, inverted, sender); end
      def finger_down(touchid, x, y, sender = false); @input_bridge.finger_down(touchid, x, y, sender); end
      def finger_move(touchid, x, y, sender = false); @input_bridge.finger_move(touchid, x, y, sender); end
      def finger_up(touchid, sender = false); @input_bridge.finger_up(touchid, sender); end

      # ---- Controllers and joysticks ---------------------------------------

      def controller_key_event(player_num, raw_key, event, sender = false); @input_bridge.controller_key_event(player_num, raw_key, event, sender); end
      def controller_key_down(player_num, raw_key, sender = false); @input_bridge.controller_key_down(player_num, raw_key, sender); end
      def controller_key_held(player_num, raw_key, sender = false); @input_bridge.controller_key_held(player_num, raw_key, sender); end
      def controller_key_up(player_num, raw_key, sender = false); @input_bridge.controller_key_up(player_num, raw_key, sender); end
      # key_down_player_one … key_up_player_four, controller_one_connected …
      # controller_four_disconnected, left_analog_x_player_1 … right_analog_y_player_4.
      InputBridge::PLAYER_CALLBACKS.each { |name| define_method(name) { |*values| @input_bridge.__send__(name, *values) } }
      def analog_to_perc(value); @input_bridge.analog_to_perc(value); end
      def left_controller_position(*pose); @input_bridge.left_controller_position(*pose); end
      def right_controller_position(*pose); @input_bridge.right_controller_position(*pose); end
      def headset_position(*pose); @input_bridge.headset_position(*pose); end
      def rawjoystick_connected(jid, joystickname, guid); @input_bridge.rawjoystick_connected(jid, joystickname, guid); end
      def rawjoystick_disconnected(jid); @input_bridge.rawjoystick_disconnected(jid); end
      def rawjoystick_axis(jid, axis, value); @input_bridge.rawjoystick_axis(jid, axis, value); end
      def rawjoystick_hat(jid, hat, value); @input_bridge.rawjoystick_hat(jid, hat, value); end
      def rawjoystick_button(jid, button, pressed); @input_bridge.rawjoystick_button(jid, button, pressed); end

      # ---- Replay and recording --------------------------------------------

      def replay_input_event(name, value_1, value_2, value_count); @input_bridge.replay_input_event(name, value_1, value_2, value_count); end
      def clear_inputs_for_recording!; @input_bridge.clear_inputs_for_recording!; end
      def input_snapshot_events; @input_bridge.input_snapshot_events; end
    end

    include CBridge
  end
end
