# The in-game console: a developer overlay that slides down over the game.
# It shows the log, evaluates one line of Ruby at a time in a scratch
# context whose local variables persist, keeps a command history across
# runs, shows toasts, and opens by itself when the game raises. While open
# it takes the keyboard, so the game sees no keys.
#
# The state and its life cycle live here; the log text, history, input,
# evaluation, drawing and toasts each have a file under console/.
module Lumo
  class Console
    HISTORY_FILE = "logs/console_history.txt"
    ARCHIVE_LINES = 1000
    TOAST_SHOWING_TICKS = 300
    PERMA_TOAST_TICKS = 36_000

    FATAL_TEXT = "* FATAL: The Lumo::Console console threw an unhandled exception and has been reset. " \
                 "You should report this exception (along with reproduction steps) to Korvex."
    DISABLED_TEXT = "Console is currently disabled (this message will not show up in a production build)."

    attr_accessor :show_reason, :log, :logo, :animation_duration, :max_log_lines, :max_history,
                  :last_command_errored, :last_command, :shown_at, :archived_log, :last_log_lines,
                  :last_log_lines_count, :suppress_left_arrow_behavior, :command_set_at, :toast_ids,
                  :bottom, :font_style, :menu,
                  :background_color, :header_color, :header_2_color, :code_color, :comment_color,
                  :spam_color, :debug_color, :text_color, :warn_color, :error_color,
                  :unfiltered_color, :cursor_color
    attr_reader :log_offset, :history, :prompt, :history_file

    def initialize
      @font_style = FontStyle.new(font: "font.ttf", size_enum: -2, line_height: 1.1)
      @log = ["Console ready."]
      @archived_log = []
      @max_log_lines = 1000
      @max_history = 1000
      @log_offset = 0
      @visible = false
      @disabled = false
      @toast_ids = []
      @toast_duration = 0
      @history = []
      @history_index = -1
      @typed_before_browsing = ""
      @logo = "console-logo.png"
      @history_file = HISTORY_FILE
      @animation_duration = 60
      @shown_at = -1
      @last_log_lines = nil
      @last_log_lines_count = 1
      @mouse_wheel_inertia = 0
      init_colors
      @prompt = Prompt.new(self)
      @menu = Menu.new(self)
      load_history
    end

    def init_colors
      @background_color = Color.new([0, 0, 0])
      @header_color = Color.new([94, 170, 248])
      @header_2_color = Color.new([216, 95, 135])
      @code_color = Color.new([210, 168, 255])
      @comment_color = Color.new([0, 200, 100])
      @spam_color = Color.new([160, 160, 160])
      @debug_color = Color.new([0, 255, 0])
      @text_color = Color.new([255, 255, 255])
      @warn_color = Color.new([255, 255, 0])
      @error_color = Color.new([255, 80, 80])
      @unfiltered_color = Color.new([0, 255, 255])
      @cursor_color = Color.new([187, 21, 6])
    end

    # ---- Open and closed ------------------------------------------------

    def visible?
      @visible
    end

    def hidden?
      !@visible
    end

    # Open and the slide has finished.
    def ready?
      visible? && slide_progress >= 1
    end

    # The reason the console was last opened for (the hot reload closes
    # an exception console once the fix loads).
    def visible_reason
      visible? ? @show_reason : nil
    end

    def show(reason = nil)
      @shown_at = Kernel.global_tick_count
      @show_reason = reason
      toggle if hidden?
      nil
    end
    alias open show

    def hide
      return nil unless visible?

      toggle
      @archived_log = (@archived_log + @log).last(ARCHIVE_LINES)
      @log = []
      # The lines the offset counted are in the archive now.
      @log_offset = 0
      @last_log_lines = nil
      @show_reason = nil
      clear_toast
      nil
    end
    alias close hide

    # The cursor is shown while the console is open and hidden again on
    # closing only when the game had hidden it.
    def toggle
      runtime = $lumo
      if hidden?
        @cursor_was_shown = runtime ? runtime.cursor_shown? : true
        runtime.show_cursor if runtime
      elsif runtime && !@cursor_was_shown
        runtime.hide_cursor
      end
      @visible = !@visible
      @toggled_at = Kernel.global_tick_count
      nil
    end

    def enable
      @disabled = false
      nil
    end

    # Invisible at once, without the slide.
    def disable
      @disabled = true
      @visible = false
      @toggled_at = nil
      nil
    end

    def disabled?
      @disabled
    end

    # A released game takes no Ruby from whoever plays it: its console
    # neither opens from the keyboard nor takes commands, unless the game
    # opted in (the production_console metadata key, or
    # $lumo.allow_production_console! in boot). It still shows what the
    # game or an exception shows in it, read-only.
    def locked?
      runtime = $lumo
      return false unless runtime && runtime.production

      !(runtime.respond_to?(:production_console?) && runtime.production_console?)
    end

    # 0 (closed) to 1 (open): eased out over animation_duration global
    # ticks after opening, and back after closing.
    def slide_progress
      return 0 unless @toggled_at

      if @visible
        Lumo::Easing.ease(@toggled_at, Kernel.global_tick_count, @animation_duration, :flip, :quint, :flip)
      else
        Lumo::Easing.ease(@toggled_at, Kernel.global_tick_count, @animation_duration, :flip, :quint)
      end
    end

    def should_tick?
      return false unless @toggled_at
      return false if slide_progress == 0 || @disabled

      visible?
    end

    # ---- The step ---------------------------------------------------------

    def tick(args)
      # A disabled console leaves its keys to the game.
      if @disabled
        runtime = $lumo
        runtime.notify!(DISABLED_TEXT) if runtime && !runtime.production && console_toggle_key_down?(args, false)
        return nil
      end
      render(args)
      process_inputs(args)
      return nil unless should_tick?

      calc(args)
      @prompt.tick
      @menu.tick(args)
      nil
    rescue Exception => e
      report_own_failure(e)
      nil
    end

    def calc(args)
      hide if toast_ran_out?
      runtime = $lumo
      hide if runtime && !runtime.paused? && exception_shown?
      clear_toast_ids if runtime && !runtime.files_reloaded.to_a.empty?
      clear_toast if runtime && !runtime.files_reloaded.to_a.empty?
    end

    def exception_shown?
      visible? && (@show_reason == :exception || @show_reason == :exception_on_load)
    end

    def console_toggle_keys
      [:backtick!, :tilde!, :superscript_two!, :section_sign!, :ordinal_indicator!, :circumflex!]
    end

    # Whether a toggle key went down in this tick; with consume the keys
    # are cleared as they are read, so the game does not get them.
    def console_toggle_key_down?(args, consume = true)
      down = args.inputs.keyboard.key_down
      names = consume ? console_toggle_keys : console_toggle_keys.map { |name| name.to_s.chomp("!").to_sym }
      names.map { |name| down.__send__(name) }.any?
    end

    # ---- The command line -------------------------------------------------

    def set_command(command, show_reason = nil)
      set_command_silent(command, show_reason)
      show(show_reason)
    end

    def set_command_silent(command, show_reason = nil)
      set_command_extended(command: command, histories: [], show_reason: show_reason)
    end

    def set_command_with_history(command, histories, show_reason = nil)
      set_command_with_history_silent(command, histories, show_reason)
      show(show_reason)
    end

    def set_command_with_history_silent(command, histories, show_reason = nil)
      set_command_extended(command: command, histories: histories, show_reason: show_reason)
    end

    # The command joins the history (newest first, like every entry) and
    # fills the prompt, unless a command was already put there in this
    # global tick: the first reason to fill the prompt wins.
    def set_command_extended(opts)
      command = opts.key?(:command) ? opts[:command] : "puts 'Hello World'"
      histories = opts[:histories] || []
      histories.each { |entry| remember_command(entry.to_s) }
      remember_command(command.to_s)
      if opts[:force] || @command_set_at != Kernel.global_tick_count
        @prompt.current_input_str = command.to_s
      end
      @command_set_at = Kernel.global_tick_count
      reset_history_browsing
      save_history
      nil
    end

    # Opens the file or URL with the system's handler, never through a
    # shell: the command line it leaves is an openurl call with the target
    # as a quoted literal.
    def set_system_command(command, show_reason = nil)
      target = command.to_s
      target = "file://#{target}" unless target.include?("://")
      set_command_silent("$lumo.openurl(#{target.inspect})", show_reason)
    end

    def clear
      @log = []
      @archived_log = []
      @last_log_lines = nil
      @log_offset = 0
      @prompt.clear
      :console_silent_eval
    end

    # ---- Scrolling --------------------------------------------------------

    def lines_on_one_page
      ((($lumo ? $lumo.logical_height : 720) - 4) / @font_style.line_height_px).to_i
    end

    def scroll_up_full
      scroll_by(lines_on_one_page)
    end

    def scroll_down_full
      scroll_by(-lines_on_one_page)
    end

    def scroll_up_half
      scroll_by(lines_on_one_page.div(2))
    end

    def scroll_down_half
      scroll_by(-lines_on_one_page.div(2))
    end

    def scroll_to_bottom
      @log_offset = 0
      nil
    end

    def scroll_by(lines)
      @log_offset = [[@log_offset + lines, 0].max, @log.size].min
      nil
    end

    # ---- Developer aids ----------------------------------------------------

    def print_console_activation_help
      runtime = $lumo
      return nil if runtime && runtime.cli_arguments.key?(:"no-tick")

      Lumo.__log_once__([:hello_world], 2,
                        "* INFO: Hello World!\nThis is the Korvex Console.\n" \
                        "Type \"docs\" and press the ENTER key for documentation.\n" \
                        "This notification will not be displayed when you release your game " \
                        "(it only displays during development).\n")
    end

    # The logo a game may draw to open the console with the mouse.
    def console_button_primitive
      runtime = $lumo
      return nil if runtime.nil? || runtime.production || visible?

      args = runtime.args
      button = { x: args.grid.right - 55, y: args.grid.top - 50 - 50, w: 50, h: 50,
                 path: @logo, a: 80, primitive_marker: :sprite }
      click = args.inputs.mouse.click
      show if click && click.inside_rect?(button)
      button
    end

    def addtext(*)
      raise "* ERROR: ~Console#addtext~ has been renamed to Console#add_text.\n"
    end

    def addsprite(*)
      raise "* ERROR: ~Console#addsprite~ has been renamed to Console#add_sprite.\n"
    end

    private

    # A console that fails must not take the game down with it: it turns
    # itself off and says so.
    def report_own_failure(e)
      @disabled = true
      @visible = false
      text = "#{e.class}: #{e.message}\n#{(e.backtrace || []).join("\n")}"
      [text, FATAL_TEXT].each do |line|
        $lumo.log_error(line) if $lumo
        Kernel.__print_line__(line)
      end
    rescue Exception
      nil
    end
  end
end
