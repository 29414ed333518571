# Drawing the console into args.outputs.reserved (above the game): the
# panel, the logo, the prompt, the current log from its newest line up,
# then the lines of earlier openings, dimmed.
module Lumo
  class Console
    HINT_TEXT = "Press CTRL+g or ESCAPE to clear the prompt."
    HINT_COLOR = Color.new([80, 80, 80])

    def render(args)
      return nil unless @toggled_at

      p = slide_progress
      return nil unless p > 0

      out = args.outputs.reserved
      grid = args.grid
      w = $lumo ? $lumo.logical_width : grid.w
      h = $lumo ? $lumo.logical_height : grid.h
      top = grid.top
      left = grid.left
      right = grid.right
      lh = @font_style.line_height_px
      @bottom = top - h * p
      bg = @background_color.mult_alpha(p)
      out << { x: left, y: @bottom, w: w, h: h, r: bg.r, g: bg.g, b: bg.b, a: bg.a, primitive_marker: :solid }
      logo_y = @bottom + (args.layout.rect(row: 0, h: 1)[:center_y] - 44)
      out << { x: 20, y: logo_y, w: 100, h: 100, path: @logo, a: (80 * p).to_i, primitive_marker: :sprite }
      prompt_y = @bottom + 2
      locked = locked?
      @prompt.primitives(left + 10, prompt_y, p).each { |primitive| out << primitive } unless locked
      y = prompt_y + lh * 1.5
      out << separator(left, right, y, @text_color.mult_alpha(p))
      y += lh * 0.5
      y = render_log_lines(out, @log[0, [@log.size - @log_offset, 0].max] || [], left, y, top, p)
      y += lh * 0.5
      out << separator(left, right, y, @text_color.mult_alpha(0.25 * p))
      render_log_lines(out, @archived_log, left, y, top, p * 0.5)
      if @log_offset > 0
        out << @font_style.label(x: right - 5, y: top - lh - 5 - lh, text: "[#{@log_offset}/#{@log.size}]",
                                 color: @text_color.mult_alpha(p), alignment_enum: 2)
      end
      if !locked && @prompt.current_input_str.size < 100
        out << @font_style.label(x: right - 10, y: @bottom + 5, text: HINT_TEXT,
                                 color: HINT_COLOR.mult_alpha(p), alignment_enum: 2)
      end
      nil
    end

    private

    def separator(left, right, y, color)
      { x: left, y: y, x2: right, y2: y, r: color.r, g: color.g, b: color.b, a: color.a, primitive_marker: :line }
    end

    # Newest line lowest; returns the y above the last line drawn.
    def render_log_lines(out, lines, left, y, top, alpha)
      lh = @font_style.line_height_px
      index = lines.size - 1
      while index >= 0 && y <= top
        entry = lines[index]
        if entry.is_a?(Hash)
          sprite = entry.merge(x: left + 10, y: y + 5, primitive_marker: :sprite)
          sprite[:a] = ((entry[:a] || 255) * alpha).to_i
          out << sprite
          y += entry[:h].to_i + 10
        else
          text = log_entry_text(entry.to_s)
          out << @font_style.label(x: left + 10, y: y, text: text, color: color_for_log_entry(entry.to_s).mult_alpha(alpha))
          y += lh
        end
        index -= 1
      end
      y
    end
  end
end
