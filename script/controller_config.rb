module Lumo
  class Controller
    # The full-screen configuration of a joystick that SDL does not know as a
    # gamepad. While it is up the game is paused: the screen fades in, asks
    # for each part of the pictured gamepad in turn, lets the player try the
    # result, then saves it as an SDL mapping line and has the engine reopen
    # the joystick as a player's gamepad.
    #
    # The runtime makes one, forwards the raw joystick calls of the input
    # bridge to it and ticks it before the game's tick.
    class Config
      include Screen

      attr_reader :waiting_joysticks, :target, :animation_duration, :toggled_at, :fading,
                  :current_part, :part_alpha, :part_alpha_step, :joystick_state, :playing_around,
                  :used_bindings, :bindings

      def initialize(runtime)
        @runtime = runtime
        @waiting_joysticks = {} # instance id => { name:, guid: }, in arrival order
        @target = nil           # [instance id, { name:, guid: }]; the id is -1 once converted
        @animation_duration = 90
        @toggled_at = 0
        @fading = 0             # 1 fading in, 0 steady, -1 fading out
        @current_part = 0
        @part_alpha = 0
        @part_alpha_step = 10
        @joystick_state = JoystickState.new
        @playing_around = false
        @used_bindings = {}     # binding text => part index
        @bindings = []          # part index => binding text
      end

      # ---- Calls of the input bridge -------------------------------------

      def rawjoystick_connected(jid, joystickname, guid)
        return nil unless jid.is_a?(Integer) && jid >= 0

        @waiting_joysticks[jid] = { name: joystickname, guid: guid }
        nil
      end

      # The engine leaves an unplugged joystick open for us to close. One
      # being configured takes its screen with it at once: there is nothing
      # left to ask about, and no fade-out is left to close it again.
      def rawjoystick_disconnected(jid)
        return nil unless jid.is_a?(Integer) && jid >= 0

        if @target && @target[0] == jid
          @runtime.ffi_misc.close_raw_joystick(jid)
          end_screen
        elsif @waiting_joysticks.key?(jid)
          @waiting_joysticks.delete(jid)
          @runtime.ffi_misc.close_raw_joystick(jid)
        end
        nil
      end

      def rawjoystick_axis(jid, axis, value)
        bind(@joystick_state.axis(axis, value)) if listening_to?(jid)
        nil
      end

      def rawjoystick_hat(jid, hat, value)
        bind(@joystick_state.hat(hat, value)) if listening_to?(jid)
        nil
      end

      def rawjoystick_button(jid, button, pressed)
        bind(@joystick_state.button(button, pressed)) if listening_to?(jid)
        nil
      end

      # ---- Calls of the tick pipeline -------------------------------------

      # True while the screen is up; the game's tick is skipped meanwhile.
      def should_tick?
        !@target.nil?
      end

      def tick(args)
        return if @playing_around && play_around(args)
        return unless @target || choose_target

        keys = args.inputs.keyboard.key_down
        if @fading == 0 && keys.escape
          start_fade(-1)
        elsif @fading == 0
          if keys.backspace
            previous_part
          elsif keys.space
            next_part
          end
        end

        fading_out = @fading == -1
        alpha = fade_value
        if fading_out && alpha == 0
          # A converted joystick (id -1) belongs to its player now.
          @runtime.ffi_misc.close_raw_joystick(@target[0]) if @target[0] >= 0
          end_screen
          return
        end

        draw_basics(args, @target[1][:name], fading_out ? "" : UNKNOWN_MESSAGE, alpha)
        # The prompt waits for the page to be whole, and leaves with Escape.
        return if alpha < 255 || fading_out

        args.outputs.primitives << page_label(args, 575, "Please press the #{PARTS[@current_part][:text]}.", 0, 255)
        draw_highlight(args, @current_part, @part_alpha)
        args.outputs.primitives << page_label(args, 90, ASKING_HELP, 0, 255)
        pulse
      end

      private

      def choose_target
        until @waiting_joysticks.empty?
          jid = @waiting_joysticks.keys.first
          joystick = @waiting_joysticks.delete(jid)
          next if jid < 0 || joystick[:guid].nil?

          @target = [jid, joystick]
          start_fade(1)
          @joystick_state = JoystickState.new
          start_over
          return true
        end
        false
      end

      # Back to the first part with nothing bound.
      def start_over
        @part_alpha = 0
        @part_alpha_step = 10
        @used_bindings = {}
        @bindings = []
        @playing_around = false
        move_to_part(0)
      end

      def end_screen
        @target = nil
        @fading = 0
        @playing_around = false
      end

      def start_fade(direction)
        @fading = direction
        @toggled_at = Kernel.global_tick_count
      end

      # The page's opacity, 0 to 255. Ends the fade once it is complete.
      def fade_value
        return 255 if @fading == 0

        if @fading == 1
          progress = @toggled_at.global_ease(@animation_duration, :flip, :quint, :flip)
          if progress >= 1.0
            progress = 1.0
            @fading = 0
          end
        else
          progress = @toggled_at.global_ease(@animation_duration, :flip, :quint)
          if progress <= 0.0
            progress = 0.0
            @fading = 0
          end
        end
        (progress * 255.0).to_i
      end

      def pulse
        @part_alpha += @part_alpha_step
        if @part_alpha_step > 0 && @part_alpha >= 255
          @part_alpha = 255
          @part_alpha_step = -10
        elsif @part_alpha_step < 0 && @part_alpha <= 0
          @part_alpha = 0
          @part_alpha_step = 10
        end
      end

      # ---- Parts and bindings ----------------------------------------------

      def listening_to?(jid)
        !@target.nil? && @target[0] == jid && @fading == 0
      end

      # While the player tries the finished configuration nothing binds: an
      # input left unbound would otherwise take over the last part.
      def bind(text)
        return if text.nil? || @playing_around || @used_bindings.key?(text)

        @used_bindings[text] = @current_part
        @bindings[@current_part] = text
        next_part
      end

      def next_part
        if @current_part < PARTS.length - 1
          move_to_part(@current_part + 1)
        else
          @playing_around = true
        end
      end

      def previous_part
        return if @current_part <= 0

        previous = @current_part - 1
        text = @bindings[previous]
        @used_bindings.delete(text) if text
        @bindings[previous] = nil
        move_to_part(previous)
      end

      def move_to_part(index)
        @joystick_state.reset_farthest
        @current_part = index
      end

      # ---- Trying the configuration ------------------------------------------

      # True when it drew the screen for this tick.
      def play_around(args)
        keys = args.inputs.keyboard.key_down
        if keys.escape
          start_over
        elsif keys.space
          save
          return false
        end

        draw_basics(args, @target[1][:name], PLAY_AROUND_MESSAGE, 255)
        args.outputs.primitives << page_label(args, 90, PLAY_AROUND_HELP, 0, 255)
        @joystick_state.active_bindings.each do |text|
          part = @used_bindings[text]
          draw_highlight(args, part, 255) if part
        end
        true
      end

      # Stores the mapping and hands the joystick, and any waiting twin of
      # it, to the player slots. The engine says whether SDL took the line
      # and it was written; a refused one converts nothing (the joystick
      # would be closed and never reopened), so the screen fades out and
      # the joystick is closed as if ignored.
      def save
        jid, joystick = @target
        line = MappingLine.build(joystick[:guid], joystick[:name], @runtime.platform, @bindings)
        if @runtime.ffi_misc.add_controller_config(line)
          @runtime.ffi_misc.convert_rawjoystick_to_controller(jid)
          @target = [-1, joystick]
          # Twins leave the waiting list here rather than stay on it
          # converted: a later unplug must not close the gamepad they became.
          twins = @waiting_joysticks.keys.select { |id| @waiting_joysticks[id][:guid] == joystick[:guid] }
          twins.each do |id|
            @waiting_joysticks.delete(id)
            @runtime.ffi_misc.convert_rawjoystick_to_controller(id)
          end
        end
        @playing_around = false
        start_fade(-1)
      end
    end
  end
end
