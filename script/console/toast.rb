# Toasts: the console opens for a few seconds with a short message, once
# per id (ids are forgotten on reset and when source files reload).
module Lumo
  class Console
    TOAST_SIGNATURE = "* ERROR:\nargs.lumo.console.toast has the following signature:\n\n" \
                      "  args.lumo.console.toast ID, MESSAGE, MESSAGE, ...\n\n" \
                      "ID must be a Symbol (for example :player_position), and at least one\n" \
                      "message should follow it:\n\n" \
                      "  args.lumo.console.toast :player_position, args.state.player\n\n"

    def toast(id, *messages)
      toast_extended(id, nil, *messages)
    end

    def perma_toast(id, *messages)
      toast_extended(id, PERMA_TOAST_TICKS, *messages)
    end

    def toast_extended(id = nil, duration = nil, *messages)
      raise ArgumentError, TOAST_SIGNATURE unless id.is_a?(Symbol)
      return nil if toast_showing? || @toast_ids.include?(id)

      @toast_at = Kernel.global_tick_count
      Lumo.__log_once__([:perma_toast_tip], 2, "Use console.perma_toast to show the toast for longer.")
      add_text("* toast :#{id}")
      puts "* TOAST: :#{id}"
      wrapped = 0
      messages.each do |message|
        puts "** #{message}"
        wrapped += String.wrapped_lines("** #{message}", console_text_width).size
      end
      show(:toast)
      @toast_duration += duration || (300 + 60 * wrapped)
      @toast_ids << id
      set_command("$lumo.console.hide", :toast)
      nil
    end

    # Open for a toast shown less than five seconds ago.
    def toast_showing?
      visible? && @show_reason == :toast && @toast_at &&
        Kernel.global_tick_count - @toast_at < TOAST_SHOWING_TICKS
    end

    def toast_ran_out?
      visible? && @show_reason == :toast && @toast_at &&
        Kernel.global_tick_count - @toast_at > @toast_duration
    end

    def clear_toast
      @toast_at = nil
      @toast_duration = 0
    end

    def clear_toast_ids
      @toast_ids = []
    end
  end
end
