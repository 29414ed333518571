# The console's button menu on the layout grid: scrolling, closing,
# recording and replay, frame-rate diagnostics, reset and documentation.
# Production builds show only the recording and replay buttons, and none
# unless the game kept its console in production.
module Lumo
  class Console
    class Menu
      Button = Struct.new(:id, :row, :col, :text, :action)

      def initialize(console)
        @console = console
        @shown = false
      end

      def shown?
        @shown
      end

      def show_menu
        @shown = true
      end

      def hide_menu
        @shown = false
      end

      # Extra buttons a game may add by redefining this.
      def custom_buttons
        []
      end

      def buttons(max)
        list = if @console.locked?
                 []
               elsif $lumo && $lumo.production
                 [recording_button(0, max - 3), replay_button(0, max - 1)]
               elsif @shown
                 full_menu(max)
               else
                 [Button.new(:show_menu, 0, max - 1, "show menu", -> { show_menu })]
               end
        list + custom_buttons
      end

      def full_menu(max)
        c = @console
        [
          Button.new(:scroll_up, 0, max - 9, "scroll up", -> { c.scroll_up_half }),
          Button.new(:scroll_down, 0, max - 7, "scroll down", -> { c.scroll_down_half }),
          Button.new(:scroll_end, 0, max - 5, "scroll end", -> { c.scroll_to_bottom }),
          Button.new(:close_console, 0, max - 3, "close console", -> { hide_menu; c.hide }),
          Button.new(:hide_menu, 0, max - 1, "hide menu", -> { hide_menu }),
          recording_button(1, max - 7),
          replay_button(1, max - 5),
          Button.new(:framerate_diagnostics, 1, max - 3, "framerate diagnostics",
                     -> { c.scroll_to_bottom; $lumo.framerate_diagnostics if $lumo }),
          Button.new(:reset_game, 1, max - 1, "reset game", -> { $lumo.reset if $lumo }),
          Button.new(:docs, 2, max - 1, "docs", -> { c.scroll_to_bottom; puts Lumo::ConsoleEvaluator.docs })
        ]
      end

      def recording_button(row, col)
        Button.new(:record_gameplay, row, col, "record gameplay", -> { $recording.start(100) })
      end

      def replay_button(row, col)
        Button.new(:start_replay, row, col, "start replay", -> { $replay.start("replay.txt") })
      end

      def tick(args)
        layout = args.layout
        click = args.inputs.mouse.click
        buttons(layout.col_max_index).each do |button|
          rect = layout.rect(row: button.row, col: button.col, w: 2, h: 1)
          draw_button(args.outputs.reserved, rect, button.text)
          next unless click && click.inside_rect?(rect)

          args.inputs.mouse.click = nil
          click = nil
          button.action.call
        end
        nil
      end

      private

      def draw_button(out, rect, text)
        out << { x: rect[:x], y: rect[:y], w: rect[:w], h: rect[:h], r: 0, g: 0, b: 0, a: 164, primitive_marker: :solid }
        out << { x: rect[:x], y: rect[:y], w: rect[:w], h: rect[:h], r: 255, g: 255, b: 255, a: 255,
                 primitive_marker: :border }
        lines = String.wrapped_lines(text, 5).map(&:chomp)
        line_h = 14
        top = rect[:center_y] + lines.size * line_h / 2.0
        lines.each_with_index do |line, i|
          out << { x: rect[:center_x], y: top - i * line_h, text: line, size_enum: -3, alignment_enum: 1,
                   vertical_alignment_enum: 2, r: 255, g: 255, b: 255, a: 255, primitive_marker: :label }
        end
      end
    end
  end
end
