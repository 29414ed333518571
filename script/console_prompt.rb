# The console's one-line prompt: the text typed so far and a cursor that
# counts characters, never bytes (strings are byte strings here, so a
# cursor counted in bytes could split a character in two).
module Lumo
  class Console
    class Prompt
      MARKER = "-> "
      WORD_LIMITER_CHARS = "`~!@#$%^&*-=+()[]{}|;:'\",.<>/?_ \t\n\0".utf8_chars.freeze

      attr_reader :cursor_position, :last_autocomplete_prefix, :next_candidate_index

      def initialize(console)
        @console = console
        @chars = []
        @cursor_position = 0
        @input_changed_at = -1
        @last_input_str = ""
        reset_autocomplete
      end

      def current_input_str
        @chars.join
      end

      def current_input_str=(text)
        @chars = text.to_s.utf8_chars
        @cursor_position = @chars.size
        edited
      end

      # Typing inserts at the cursor.
      def <<(text)
        inserted = text.to_s.utf8_chars
        @chars.insert(@cursor_position, *inserted)
        @cursor_position += inserted.size
        edited
        self
      end

      def clear
        self.current_input_str = ""
      end

      def backspace
        return if @cursor_position == 0

        @chars.delete_at(@cursor_position - 1)
        @cursor_position -= 1
        edited
      end

      def delete
        return if @cursor_position >= @chars.size

        @chars.delete_at(@cursor_position)
        edited
      end

      def move_cursor_home
        @cursor_position = 0
      end

      def move_cursor_end
        @cursor_position = @chars.size
      end

      def move_cursor_left
        @cursor_position -= 1 if @cursor_position > 0
      end

      def move_cursor_right
        @cursor_position += 1 if @cursor_position < @chars.size
      end

      # Over the delimiters, then over the word.
      def move_cursor_left_word
        @cursor_position -= 1 while @cursor_position > 0 && delimiter?(@chars[@cursor_position - 1])
        @cursor_position -= 1 while @cursor_position > 0 && !delimiter?(@chars[@cursor_position - 1])
      end

      def move_cursor_right_word
        @cursor_position += 1 while @cursor_position < @chars.size && delimiter?(@chars[@cursor_position])
        @cursor_position += 1 while @cursor_position < @chars.size && !delimiter?(@chars[@cursor_position])
      end

      # Remembers when the text last changed (in global ticks).
      def tick
        text = current_input_str
        return if text == @last_input_str

        @last_input_str = text
        @input_changed_at = Kernel.global_tick_count
      end

      # Where the cursor is drawn: the width of the marker and the text
      # before the cursor.
      def cursor_pixel_x
        before = "#{MARKER}#{@chars[0, @cursor_position].join}"
        box = $lumo ? $lumo.calcstringbox(before, @console.font_style.size_enum, @console.font_style.font) : nil
        box ? box[0] : before.utf8_length * @console.font_style.letter_size[0]
      end

      def primitives(x, y, alpha)
        style = @console.font_style
        label = style.label(x: x, y: y, text: "#{MARKER}#{current_input_str}",
                            color: @console.text_color.mult_alpha(alpha))
        cursor_x = x + cursor_pixel_x
        cursor = @console.cursor_color.mult_alpha(alpha)
        top = y + style.letter_size[1] + 4
        lines = [0.5, 1].map do |dx|
          { x: cursor_x + dx, y: y + 5, x2: cursor_x + dx, y2: top,
            r: cursor.r, g: cursor.g, b: cursor.b, a: cursor.a, primitive_marker: :line }
        end
        [label] + lines
      end

      # ---- Tab completion -------------------------------------------------

      def reset_autocomplete
        @last_autocomplete_prefix = nil
        @next_candidate_index = 0
      end

      # The first Tab lists the candidates; each further Tab puts the next
      # one in place of the text after the last ".".
      def autocomplete
        # Completing evaluates the text before the last dot.
        return nil if @console.locked?

        text = current_input_str
        dot = text.rindex(".")
        head = dot ? text[0...dot] : nil
        prefix = dot ? text[(dot + 1)..-1] : text
        prefix = @last_autocomplete_prefix if @last_autocomplete_prefix
        candidates = autocomplete_candidates(head, prefix)
        return nil if candidates.empty?

        if @last_autocomplete_prefix.nil?
          puts "* AUTOCOMPLETE CANDIDATES: #{text}..\n#{Console.candidate_table(candidates, @console.console_text_width)}"
          @last_autocomplete_prefix = prefix
          @next_candidate_index = 0
          return nil
        end
        name = candidates[@next_candidate_index % candidates.size].to_s
        @next_candidate_index += 1
        completion = name.end_with?("=") ? "#{name[0..-2]} = " : name
        saved_prefix = @last_autocomplete_prefix
        saved_index = @next_candidate_index
        self.current_input_str = head ? "#{head}.#{completion}" : completion
        @last_autocomplete_prefix = saved_prefix
        @next_candidate_index = saved_index
        nil
      rescue Exception => e
        puts "* BUG: Tab autocompletion failed. Let us know about this.\n#{e.class}: #{e.message}"
        nil
      end

      def autocomplete_candidates(head, prefix)
        object = if head.nil? || head.strip.empty?
                   Lumo::ConsoleEvaluator
                 else
                   begin
                     Lumo::ConsoleEvaluator.peek(head)
                   rescue NameError
                     nil
                   end
                 end
        names = object.respond_to?(:autocomplete_methods) ? object.autocomplete_methods : []
        names.map(&:to_s).select { |name| name.start_with?(prefix.to_s) }
      end

      private

      def delimiter?(char)
        WORD_LIMITER_CHARS.include?(char)
      end

      def edited
        reset_autocomplete
      end
    end
  end
end
