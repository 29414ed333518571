# The console's keyboard and mouse wheel: typing, editing keys, history
# browsing and scrolling. While the console is open the keyboard is its
# alone: every table is emptied after it has read them.
module Lumo
  class Console
    # The editing keys in the order they are looked at; one of them acts
    # per tick.
    KEY_ACTIONS = %i[enter paste home end_of_line history_up history_down word_or_char_left
                     word_or_char_right page_up page_down half_page_up half_page_down clear_prompt
                     backspace delete_forward autocomplete].freeze

    # Keys that only move the view: all a locked console answers to.
    LOCKED_KEY_ACTIONS = %i[page_up page_down half_page_up half_page_down].freeze

    def process_inputs(args)
      inputs = args.inputs
      keyboard = inputs.keyboard
      return process_locked_inputs(args) if locked?

      if console_toggle_key_down?(args)
        inputs.text.clear
        toggle
        clear_keyboard(keyboard) if hidden?
      end
      return nil if hidden?

      inputs.text.each { |text| @prompt << text.to_s }
      inputs.text.clear
      scroll_with_mouse_wheel(inputs.mouse)
      KEY_ACTIONS.find { |action| __send__(:"key_#{action}", keyboard) }
      clear_keyboard(keyboard)
      nil
    end

    private

    # The toggle keys stay the game's; while something else has the console
    # open it can be scrolled, and nothing typed reaches a prompt.
    def process_locked_inputs(args)
      return nil if hidden?

      inputs = args.inputs
      keyboard = inputs.keyboard
      inputs.text.clear
      scroll_with_mouse_wheel(inputs.mouse)
      LOCKED_KEY_ACTIONS.find { |action| __send__(:"key_#{action}", keyboard) }
      clear_keyboard(keyboard)
      nil
    end

    def clear_keyboard(keyboard)
      keyboard.key_down.clear
      keyboard.key_up.clear
      keyboard.key_held.clear
    end

    def control?(keyboard)
      keyboard.key_down.control || keyboard.key_held.control || keyboard.key_down.meta || keyboard.key_held.meta
    end

    # An inertia of 1 or -1 after a wheel movement, fading by 0.7 a tick,
    # moves the log a line a tick; a click stops it.
    def scroll_with_mouse_wheel(mouse)
      wheel = mouse.wheel
      if wheel && wheel[:y].to_i != 0
        @mouse_wheel_inertia = wheel[:y].to_i > 0 ? 1 : -1
      elsif mouse.click
        @mouse_wheel_inertia = 0
      end
      return if @mouse_wheel_inertia == 0

      scroll_by(@mouse_wheel_inertia > 0 ? 1 : -1)
      @mouse_wheel_inertia *= 0.7
      @mouse_wheel_inertia = 0 if @mouse_wheel_inertia.abs < 0.01
    end

    # Enter is taken only once the slide is past half way, so the key that
    # opened a console by accident cannot run what happens to be there.
    def key_enter(keyboard)
      return false unless keyboard.key_down.enter

      eval_the_set_command if slide_progress > 0.5
      true
    end

    def key_paste(keyboard)
      return false unless keyboard.key_down.v && control?(keyboard)

      @prompt << $lumo.ffi_misc.getclipboard.to_s if $lumo
      true
    end

    def key_home(keyboard)
      return false unless keyboard.key_down.home

      @prompt.move_cursor_home
      true
    end

    def key_end_of_line(keyboard)
      return false unless keyboard.key_down.end

      @prompt.move_cursor_end
      true
    end

    def key_history_up(keyboard)
      return false unless keyboard.key_down.up

      history_back
      true
    end

    def key_history_down(keyboard)
      return false unless keyboard.key_down.down

      history_forward
      true
    end

    def key_word_or_char_left(keyboard)
      return false unless keyboard.key_down.left

      control?(keyboard) ? @prompt.move_cursor_left_word : @prompt.move_cursor_left
      true
    end

    def key_word_or_char_right(keyboard)
      return false unless keyboard.key_down.right

      control?(keyboard) ? @prompt.move_cursor_right_word : @prompt.move_cursor_right
      true
    end

    def key_page_up(keyboard)
      return false unless keyboard.key_down.pageup || (keyboard.key_down.b && control?(keyboard))

      scroll_up_full unless @disabled
      true
    end

    def key_page_down(keyboard)
      return false unless keyboard.key_down.pagedown || (keyboard.key_down.f && control?(keyboard))

      scroll_down_full unless @disabled
      true
    end

    def key_half_page_up(keyboard)
      return false unless keyboard.key_down.u && control?(keyboard)

      scroll_up_half
      true
    end

    def key_half_page_down(keyboard)
      return false unless keyboard.key_down.d && control?(keyboard)

      scroll_down_half
      true
    end

    def key_clear_prompt(keyboard)
      return false unless keyboard.key_down.escape || (keyboard.key_down.g && control?(keyboard))

      @prompt.clear
      reset_history_browsing
      true
    end

    def key_backspace(keyboard)
      return false unless keyboard.key_down.backspace

      @prompt.backspace
      true
    end

    def key_delete_forward(keyboard)
      return false unless keyboard.key_down.delete

      @prompt.delete
      true
    end

    def key_autocomplete(keyboard)
      return false unless keyboard.key_down.tab

      @prompt.autocomplete
      true
    end
  end
end
