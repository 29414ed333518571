# Runtime calls that were retired: each raises a text naming what replaced it.
module Lumo
  class Runtime
    module Deprecated
      def current_framerate_raw
        raise "  * ERROR:\n  current_framerate_raw has been deprecated, use current_framerate instead.\n\n"
      end

      def suppress_print_help_when_mouse_clicked
        raise "* ERROR: lumo.suppress_print_help_when_mouse_clicked has been deprecated. Use lumo.log_level which can have the value of :on or :off."
      end

      def suppress_framerate_warning
        raise "* ERROR: lumo.suppress_framerate_warning has been deprecated. Use lumo.log_level which can have the value of :on or :off."
      end

      def suppress_print_help_when_mouse_clicked=(_value)
        raise "* ERROR: lumo.suppress_print_help_when_mouse_clicked has been deprecated. Use lumo.log_level = :off."
      end

      def suppress_framerate_warning=(_value)
        raise "* ERROR: lumo.suppress_framerate_warning has been deprecated. Use lumo.log_level = :off."
      end

      def on_ticks(*_args)
        raise "* ERROR: lumo.on_ticks has been deprecated. Use lumo.scheduled_callbacks instead."
      end

      def on_tick(*_args)
        raise "* ERROR: lumo.on_tick TICKCOUNT { BLOCK } has been deprecated. Use lumo.schedule_callback TICKCOUNT { BLOCK } instead."
      end

      def take_screenshot=(_value)
        raise "* ERROR: lumo.take_screenshot= has been deprecated. Instead do: args.outputs.screenshots << [0, 0, 1280, 720 'screenshot.png']."
      end
    end

    include Deprecated
  end
end
