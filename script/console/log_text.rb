# The console's log: lines of text (optionally prefixed "!c!" and a level
# digit) and sprite entries, wrapped to the console's width, with a
# repetition counter for a message that arrives several times in a row.
module Lumo
  class Console
    LEVEL_PREFIX = "!c!"
    # Level prefix digits and their colours; 2 (info) is coloured by content.
    LEVEL_COLORS = { 0 => :spam_color, 1 => :debug_color, 3 => :warn_color, 4 => :error_color,
                     5 => :unfiltered_color }.freeze
    ERROR_WORDS = ["exception:", "error:", "undefined method", "failed", "syntax error", "deprecated"].freeze
    SUBDUED_INFO_WORDS = ["reloaded", "exported the", "~require~"].freeze

    # Characters per line, measured once.
    def console_text_width
      @console_text_width ||= begin
        width = $lumo ? $lumo.logical_width : 1280
        [(width - 20).div(@font_style.letter_size[0].to_i.clamp(1, 1000)), 10].max
      end
    end

    # Text of one entry the console keeps (the log file keeps more). A
    # game that prints megabytes in one line must not stall every tick in
    # wrapping and drawing it.
    MAX_ENTRY_BYTES = 16 * 1024
    # One display line: a word longer than the console is wide stays whole,
    # up to this.
    MAX_LINE_BYTES = 1024

    def add_text(obj, loglevel = -1)
      level = loglevel.to_i
      level = -1 if level < -1
      level = 5 if level > 5
      prefix = level == -1 ? "" : "#{LEVEL_PREFIX}#{level}"
      text = Lumo.__bounded_text__(obj.to_s, MAX_ENTRY_BYTES)
      lines = String.wrapped_lines(text, console_text_width).map do |line|
        "#{prefix}#{Lumo.__bounded_text__(line.chomp, MAX_LINE_BYTES)}"
      end
      lines = [prefix] if lines.empty?
      if @last_log_lines == lines && @log.size >= lines.size
        @last_log_lines_count += 1
        repeated = lines.dup
        repeated[-1] = "#{repeated[-1]} (#{@last_log_lines_count})"
        @log[-lines.size, lines.size] = repeated
      else
        lines.each do |line|
          @log.shift while @log.size > @max_log_lines
          @log << line
        end
        @last_log_lines = lines
        @last_log_lines_count = 1
      end
      nil
    end

    # A sprite entry replaces the previous line when that is the same sprite.
    def add_sprite(hash)
      hash[:id] ||= ":id_#{hash[:path]}_#{Time.now.to_i}"
      previous = @log[-1]
      if previous.is_a?(Hash) && previous[:id] == hash[:id]
        @log[-1] = hash
      else
        @log.shift while @log.size > @max_log_lines
        @log << hash
      end
      @last_log_lines = nil
      nil
    end

    def add_primitive(obj)
      obj.is_a?(Hash) ? add_sprite(obj) : add_text(obj)
    end

    # The level digit after the prefix, or nil for a plain line.
    def log_entry_level(line)
      return nil unless line.start_with?(LEVEL_PREFIX) && line.bytesize > LEVEL_PREFIX.bytesize

      digit = line[LEVEL_PREFIX.bytesize]
      digit >= "0" && digit <= "9" ? digit.to_i : nil
    end

    def log_entry_text(line)
      log_entry_level(line) ? line[(LEVEL_PREFIX.bytesize + 1)..-1] : line
    end

    def color_for_log_entry(line)
      level = log_entry_level(line)
      name = level ? LEVEL_COLORS[level] : nil
      return __send__(name) if name

      color_for_plain_text(log_entry_text(line))
    end

    def color_for_plain_text(text)
      return @code_color if code_line?(text)
      return @comment_color if text.start_with?("# ")
      return @text_color if text.start_with?("|")
      return @error_color if error_line?(text)
      if text.start_with?("* INFO: ") && SUBDUED_INFO_WORDS.any? { |word| text.include?(word) }
        return @text_color.mult_alpha(0.5)
      end
      return @header_color if text.start_with?("* ") && !text.include?(".rb")
      return @header_2_color if text.start_with?("** ") && !text.include?(".rb")
      return @header_color if text.start_with?("====")

      @text_color
    end

    private

    def code_line?(text)
      return true if text.start_with?("#+begin_src") || text.start_with?("#+end_src")

      bare = text.delete("*").strip
      bare.start_with?(":") && !bare.include?(" ") && !bare.include?("=>")
    end

    def error_line?(text)
      lower = text.downcase
      # The class named OutputsDeprecated is not a deprecation notice.
      checked = lower.gsub("outputsdeprecated", "")
      ERROR_WORDS.any? { |word| checked.include?(word) }
    end
  end
end
