# Reads the text form of saved state back into values without evaluating
# it: a save file is data, and a file edited by someone else must not be
# able to run code. It understands exactly the literals that the writer
# produces (and `name: value` hash keys, for hand-written data).
module Lumo
  class LiteralReader
    class Error < StandardError; end

    # Deeper than any game state needs, and well inside the interpreter's
    # own call depth.
    MAX_DEPTH = 100

    SIMPLE_ESCAPES = {
      "n" => "\n", "t" => "\t", "r" => "\r", "e" => "\e", "a" => "\a", "b" => "\b",
      "f" => "\f", "v" => "\v", "s" => " "
    }.freeze

    # Operator method names a symbol may carry, longest first.
    OPERATOR_SYMBOLS = %w[[]= === <=> ** == != =~ !~ <= >= << >> [] +@ -@ + - * / % < > ! ~ & | ^ `].freeze

    WORDS = { "nil" => nil, "true" => true, "false" => false }.freeze

    def self.read(text)
      new(text).read
    end

    # The nearest float to the text (the interpreter's own reading may be
    # off in the last bits).
    def self.float(text)
      runtime = $lumo
      (runtime ? runtime.ffi_misc.float_parse(text) : nil) || text.to_f
    end

    def initialize(text)
      @text = text.to_s
      @pos = 0
    end

    def read
      value = read_value(0)
      skip_blanks
      fail_at("unexpected text after the value") if @pos < @text.length
      value
    end

    private

    def fail_at(reason)
      raise Error, "#{reason} at offset #{@pos}"
    end

    def peek(offset = 0)
      @text[@pos + offset]
    end

    def skip_blanks
      while (c = @text[@pos]) && (c == " " || c == "\n" || c == "\t" || c == "\r")
        @pos += 1
      end
    end

    def expect(char)
      skip_blanks
      fail_at("expected #{char.inspect}") unless peek == char
      @pos += 1
    end

    def read_value(depth)
      fail_at("nested too deeply") if depth > MAX_DEPTH
      skip_blanks
      c = peek
      case c
      when "{" then read_hash(depth + 1)
      when "[" then read_array(depth + 1)
      when "\"" then read_string
      when ":" then read_symbol
      when nil then fail_at("unexpected end of text")
      else
        if c == "-" || digit?(c)
          read_number
        else
          read_word
        end
      end
    end

    def read_hash(depth)
      @pos += 1
      result = {}
      skip_blanks
      if peek == "}"
        @pos += 1
        return result
      end
      loop do
        skip_blanks
        # A trailing comma before the closing brace.
        if peek == "}"
          @pos += 1
          return result
        end
        key = read_label_key
        if key.nil?
          key = read_value(depth)
          skip_blanks
          fail_at("expected \"=>\"") unless peek == "=" && peek(1) == ">"
          @pos += 2
        end
        result[key] = read_value(depth)
        skip_blanks
        c = peek
        @pos += 1
        return result if c == "}"

        @pos -= 1
        fail_at("expected \",\" or \"}\"") unless c == ","
        @pos += 1
      end
    end

    # `name: value` keys; nil when the next thing is no such label.
    def read_label_key
      start = @pos
      return nil unless identifier_start?(peek)

      @pos += 1 while identifier_char?(peek)
      @pos += 1 if peek == "?" || peek == "!"
      if peek == ":" && peek(1) != ":"
        name = @text[start...@pos]
        @pos += 1
        return name.to_sym
      end
      @pos = start
      nil
    end

    def read_array(depth)
      @pos += 1
      result = []
      loop do
        skip_blanks
        if peek == "]"
          @pos += 1
          return result
        end
        result << read_value(depth)
        skip_blanks
        c = peek
        if c == ","
          @pos += 1
        elsif c == "]"
          @pos += 1
          return result
        else
          fail_at("expected \",\" or \"]\"")
        end
      end
    end

    QUOTE = 34
    BACKSLASH = 92
    HASH_SIGN = 35

    def read_string
      @pos += 1
      parts = []
      run_start = @pos
      loop do
        b = @text.getbyte(@pos)
        fail_at("unterminated string") if b.nil?
        unless b == QUOTE || b == BACKSLASH || b == HASH_SIGN
          @pos += 1
          next
        end

        parts << @text[run_start...@pos] if @pos > run_start
        if b == QUOTE
          @pos += 1
          return parts.join
        elsif b == HASH_SIGN
          # An interpolation would be code, not data.
          fail_at("string interpolation in saved data") if peek(1) == "{" || peek(1) == "$" || peek(1) == "@"
          parts << "#"
          @pos += 1
        else
          parts << read_escape
        end
        run_start = @pos
      end
    end

    def read_escape
      @pos += 1
      c = peek
      fail_at("unterminated string") if c.nil?
      @pos += 1
      return SIMPLE_ESCAPES[c] if SIMPLE_ESCAPES.key?(c)

      case c
      when "x" then byte_string(read_digits(16, 1, 2))
      when "u" then read_unicode_escape
      when "0", "1", "2", "3", "4", "5", "6", "7"
        @pos -= 1
        byte_string(read_digits(8, 1, 3))
      when "\n" then ""
      else c
      end
    end

    def read_unicode_escape
      if peek == "{"
        @pos += 1
        chars = []
        loop do
          skip_blanks
          if peek == "}"
            @pos += 1
            return chars.join
          end
          chars << utf8(read_digits(16, 1, 6))
        end
      end
      utf8(read_digits(16, 4, 4))
    end

    def read_digits(base, min, max)
      start = @pos
      @pos += 1 while @pos - start < max && (c = peek) && digit_value(c, base)
      fail_at("bad escape") if @pos - start < min
      @text[start...@pos].to_i(base)
    end

    def digit_value(c, base)
      value = "0123456789abcdef".index(c.downcase)
      value && value < base ? value : nil
    end

    def byte_string(value)
      [value & 0xff].pack("C")
    end

    def utf8(code)
      fail_at("bad unicode escape") if code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)
      bytes = if code < 0x80 then [code]
              elsif code < 0x800 then [0xC0 | (code >> 6), 0x80 | (code & 0x3F)]
              elsif code < 0x10000 then [0xE0 | (code >> 12), 0x80 | ((code >> 6) & 0x3F), 0x80 | (code & 0x3F)]
              else [0xF0 | (code >> 18), 0x80 | ((code >> 12) & 0x3F), 0x80 | ((code >> 6) & 0x3F), 0x80 | (code & 0x3F)]
              end
      bytes.pack("C*")
    end

    def read_symbol
      @pos += 1
      return read_string.to_sym if peek == "\""

      start = @pos
      sigil = peek == "@" || peek == "$"
      @pos += 1 if sigil
      @pos += 1 if sigil && peek == "@"
      if identifier_start?(peek)
        @pos += 1 while identifier_char?(peek)
        unless sigil
          c = peek
          # Predicate, bang and setter names; "=" before ">", "=" or "~" starts something else.
          @pos += 1 if c == "?" || c == "!" || (c == "=" && !["=", ">", "~"].include?(peek(1)))
        end
        return @text[start...@pos].to_sym
      end
      fail_at("bad symbol") if sigil

      OPERATOR_SYMBOLS.each do |op|
        next unless @text[@pos, op.length] == op

        @pos += op.length
        return op.to_sym
      end
      fail_at("bad symbol")
    end

    def read_number
      start = @pos
      @pos += 1 if peek == "-"
      if peek == "I"
        @pos = start
        return read_word
      end
      fail_at("bad number") unless digit?(peek)
      @pos += 1 while digit?(peek)
      float = false
      if peek == "." && digit?(peek(1))
        float = true
        @pos += 1
        @pos += 1 while digit?(peek)
      end
      if peek == "e" || peek == "E"
        float = true
        @pos += 1
        @pos += 1 if peek == "+" || peek == "-"
        fail_at("bad number") unless digit?(peek)
        @pos += 1 while digit?(peek)
      end
      text = @text[start...@pos]
      return LiteralReader.float(text) if float

      integer = text.to_i
      # Beyond the interpreter's integers the text would not read back as itself.
      fail_at("integer out of range") unless integer.to_s == canonical_integer_text(text)
      integer
    end

    # The text an integer prints as: no leading zeros, no "-0".
    def canonical_integer_text(text)
      negative = text.start_with?("-")
      digits = negative ? text[1..-1] : text
      digits = digits[1..-1] while digits.length > 1 && digits[0] == "0"
      (negative && digits != "0" ? "-" : "") + digits
    end

    def read_word
      start = @pos
      @pos += 1 if peek == "-"
      @pos += 1 while identifier_char?(peek)
      word = @text[start...@pos]
      return WORDS[word] if WORDS.key?(word)
      return Float::INFINITY if word == "Infinity"
      return -Float::INFINITY if word == "-Infinity"
      return Float::NAN if word == "NaN"

      @pos = start
      fail_at(word.empty? ? "unexpected #{peek.inspect}" : "#{word.inspect} is not a value")
    end

    def digit?(c)
      c && c >= "0" && c <= "9"
    end

    def identifier_start?(c)
      c && ((c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || c == "_" || c.getbyte(0) >= 0x80)
    end

    def identifier_char?(c)
      identifier_start?(c) || digit?(c)
    end
  end
end
