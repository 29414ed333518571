module Lumo
  class Controller
    class Config
      # What the configuration screen draws: a white page with the gamepad
      # picture and the joystick's name, the prompts, and red frames round
      # the parts in question. Everything goes to args.outputs.primitives,
      # placed from the grid's bottom-left corner so that a game's own grid
      # origin does not move the page off the canvas.
      module Screen
        PICTURE = "korvex-controller.png"
        UNKNOWN_MESSAGE = "We don't recognize this controller, so tell us about it!"
        PLAY_AROUND_MESSAGE = "Now play around with the controller, and make sure it feels right!"
        ASKING_HELP = "[ESCAPE]: Ignore controller, [BACKSPACE]: Go back one button, [SPACE]: Skip this button"
        PLAY_AROUND_HELP = "[ESCAPE]: Reconfigure, [SPACE]: Save this configuration"

        private

        def draw_basics(args, name, message, alpha)
          width = @runtime.logical_width
          height = @runtime.logical_height
          left, bottom = page_origin(args)
          primitives = args.outputs.primitives
          primitives << { x: left, y: bottom, w: width, h: height, r: 255, g: 255, b: 255, a: alpha,
                          primitive_marker: :solid }
          primitives << { x: left, y: bottom, w: width, h: height, path: PICTURE, angle: 0, a: alpha,
                          r: 255, g: 255, b: 255, primitive_marker: :sprite }
          primitives << page_label(args, 700, name.to_s, 2, alpha)
          primitives << page_label(args, 650, message, 0, 255) unless message.empty?
        end

        # A line of black text centred on the page, y from its bottom.
        def page_label(args, y, text, size, alpha)
          left, bottom = page_origin(args)
          { x: left + @runtime.logical_width / 2, y: bottom + y, text: text, size_enum: size,
            alignment_enum: 1, r: 0, g: 0, b: 0, a: alpha, primitive_marker: :label }
        end

        def draw_highlight(args, part_index, alpha)
          part = PARTS[part_index]
          left, bottom = page_origin(args)
          x = left + part[:x]
          y = bottom + part[:y]
          primitives = args.outputs.primitives
          [0, 1, 2].each do |grow|
            primitives << { x: x - grow, y: y - grow, w: 41 + 2 * grow, h: 41 + 2 * grow,
                            r: 255, g: 0, b: 0, a: alpha, primitive_marker: :border }
          end
        end

        def page_origin(args)
          grid = args.respond_to?(:grid) ? args.grid : nil
          return [0, 0] unless grid && grid.left && grid.bottom

          [grid.left, grid.bottom]
        end
      end
    end
  end
end
