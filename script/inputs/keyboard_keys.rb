# One table of key states (pressed, held or released in this tick). A key is
# an entry of the same name: truthy (the game tick at which it was set) while
# active, false once cleared, nil when never touched. The class functions
# turn an SDL key code and modifier bits into key names and text.
module Lumo
  class KeyboardKeys
    include Lumo::Serialize
    include Lumo::DirectionalAxes

    KEY_NAMES = %i[
      exclamation_point zero one two three four five six seven eight nine
      backspace delete escape enter tab
      open_round_brace close_round_brace open_curly_brace close_curly_brace
      open_square_brace close_square_brace
      colon semicolon equal_sign hyphen space dollar_sign
      double_quotation_mark single_quotation_mark backtick tilde
      period comma pipe underscore
      a b c d e f g h i j k l m n o p q r s t u v w x y z
      shift control alt meta
      shift_left shift_right control_left control_right alt_left alt_right meta_left meta_right
      home end left right up down pageup pagedown
      char plus at forward_slash back_slash asterisk less_than greater_than
      carat ampersand superscript_two circumflex question_mark section_sign ordinal_indicator
      raw_key
    ].freeze

    # SDL2 key codes of the keys that have no character.
    KEY_CODE_RIGHT = 1_073_741_903
    KEY_CODE_LEFT = 1_073_741_904
    KEY_CODE_DOWN = 1_073_741_905
    KEY_CODE_UP = 1_073_741_906
    KEY_CODE_HOME = 1_073_741_898
    KEY_CODE_PAGEUP = 1_073_741_899
    KEY_CODE_END = 1_073_741_901
    KEY_CODE_PAGEDOWN = 1_073_741_902
    NAVIGATION_KEY_CODES = [KEY_CODE_RIGHT, KEY_CODE_LEFT, KEY_CODE_DOWN, KEY_CODE_UP,
                            KEY_CODE_PAGEUP, KEY_CODE_PAGEDOWN, KEY_CODE_HOME, KEY_CODE_END].freeze
    # Left Ctrl, Shift, Alt, GUI, then the same on the right.
    MODIFIER_KEY_CODES = (1_073_742_048..1_073_742_055).freeze

    # SDL modifier bits, each pair left and right.
    MODIFIER_SHIFT = 1 | 2
    MODIFIER_CONTROL = 64 | 128
    MODIFIER_ALT = 256 | 512
    MODIFIER_META = 1024 | 2048
    # Num Lock, Caps Lock, Mode (AltGr) and Scroll Lock. They are states of
    # the keyboard, not keys held with the key: Num Lock is on by default on
    # many desktops and must not undo Shift.
    MODIFIER_LOCKS = 0x1000 | 0x2000 | 0x4000 | 0x8000
    MODIFIER_SHIFT_ONLY = [1, 2, 3].freeze

    class << self
      def char_to_method_hash
        @char_to_method_hash ||= __build_char_to_method_hash__
      end

      # Every key name, with the key it comes from and how to show that key.
      def method_to_key_hash
        @method_to_key_hash ||= begin
          table = {}
          char_to_method_hash.each do |key, names|
            entry = if key.is_a?(Integer)
                      { char_or_raw_key: key, raw_key: key, string_representation: "raw_key == #{key}" }
                    else
                      { char_or_raw_key: key, char: key, string_representation: "\"#{key.strip}\"" }
                    end
            names.each { |name| table[name] ||= entry }
          end
          table
        end
      end

      # The US layout's characters with Shift held.
      def shift_hash
        @shift_hash ||= begin
          table = {
            "`" => "~", "-" => "_", "'" => "\"", "1" => "!", "2" => "@", "3" => "#", "4" => "$",
            "5" => "%", "6" => "^", "7" => "&", "8" => "*", "9" => "(", "0" => ")", ";" => ":",
            "=" => "+", "[" => "{", "]" => "}", "\\" => "|", "/" => "?", "." => ">", "," => "<"
          }
          ("a".."z").each { |letter| table[letter] = letter.upcase }
          table
        end
      end

      # The key names of one key event, or nil for a key the model does not
      # know (function keys, the keypad, and characters outside ASCII that
      # have no name). Duplicates are possible; the caller removes them.
      def sdl_to_key(raw_key, modifier)
        return nil unless __named_key_code__?(raw_key)

        names = char_to_method(char_with_shift(raw_key, modifier), raw_key)
        names << :alt if modifier & MODIFIER_ALT != 0
        names << :meta if modifier & MODIFIER_META != 0
        names << :control if modifier & MODIFIER_CONTROL != 0
        names << :shift if modifier & MODIFIER_SHIFT != 0
        names
      end

      # The text of a key, with Shift applied only when Shift is the only
      # modifier held (Shift with Ctrl or Alt types the plain character).
      def char_with_shift(raw_key, modifier)
        return nil unless raw_key >= 0 && raw_key <= 255

        char = utf_8_char(raw_key)
        return char unless MODIFIER_SHIFT_ONLY.include?(modifier & ~MODIFIER_LOCKS)

        shift_hash[char] || char
      end

      # SDL's code of a character key is the character's code point, so a
      # code above 127 is written as its two UTF-8 bytes ("²" for 178).
      def utf_8_char(raw_key)
        return raw_key.chr if raw_key < 128

        (0xC0 | (raw_key >> 6)).chr + (0x80 | (raw_key & 0x3F)).chr
      end

      def char_to_method(char, int = nil)
        names = char_to_method_hash[char] || char_to_method_hash[int]
        return names.dup if names
        return [char.to_sym] if char

        [int]
      end

      # Whether the key event of this code can carry key names.
      def __named_key_code__?(raw_key)
        return true if raw_key >= 1 && raw_key <= 127
        return char_to_method_hash.key?(utf_8_char(raw_key)) if raw_key >= 128 && raw_key <= 255

        NAVIGATION_KEY_CODES.include?(raw_key) || MODIFIER_KEY_CODES.include?(raw_key)
      end

      def modifier_key?(raw_key)
        MODIFIER_KEY_CODES.include?(raw_key)
      end

      private

      def __build_char_to_method_hash__
        table = {}
        ("A".."Z").each { |letter| table[letter] = [letter.downcase.to_sym] }
        %w[zero one two three four five six seven eight nine].each_with_index do |name, digit|
          table[digit.to_s] = [name.to_sym]
        end
        {
          "!" => [:exclamation_point],
          "\b" => [:backspace], "\e" => [:escape], "\r" => [:enter], "\t" => [:tab],
          "(" => [:open_round_brace], ")" => [:close_round_brace],
          "{" => [:open_curly_brace], "}" => [:close_curly_brace],
          "[" => [:open_square_brace], "]" => [:close_square_brace],
          ":" => [:colon], ";" => [:semicolon], "=" => [:equal_sign],
          "-" => %i[hyphen minus],
          " " => [:space], "$" => [:dollar_sign],
          "\"" => [:double_quotation_mark], "'" => [:single_quotation_mark], "`" => [:backtick], "~" => [:tilde],
          "." => [:period], "," => [:comma], "|" => [:pipe], "_" => [:underscore],
          "#" => [:hash], "+" => [:plus], "@" => [:at], "/" => [:forward_slash], "\\" => [:back_slash],
          "*" => [:asterisk],
          "<" => [:less_than], ">" => [:greater_than], "^" => [:circumflex], "&" => [:ampersand],
          "²" => [:superscript_two], "§" => [:section_sign], "?" => [:question_mark], "%" => [:percent_sign],
          "º" => [:ordinal_indicator],
          KEY_CODE_HOME => [:home], KEY_CODE_END => [:end],
          KEY_CODE_RIGHT => [:right], KEY_CODE_LEFT => [:left], KEY_CODE_DOWN => [:down], KEY_CODE_UP => [:up],
          KEY_CODE_PAGEUP => [:pageup], KEY_CODE_PAGEDOWN => [:pagedown],
          127 => [:delete],
          1_073_742_049 => %i[shift_left shift], 1_073_742_053 => %i[shift_right shift],
          1_073_742_048 => %i[control_left control], 1_073_742_052 => %i[control_right control],
          1_073_742_050 => %i[alt_left alt], 1_073_742_054 => %i[alt_right alt],
          1_073_742_051 => %i[meta_left meta], 1_073_742_055 => %i[meta_right meta]
        }.each { |key, names| table[key] = names }
        table
      end
    end

    # The writers note a new entry so that the list of entries stays in
    # creation order without asking the interpreter for it.
    KEY_NAMES.each do |name|
      variable = :"@#{name}"
      attr_reader name

      define_method(:"#{name}=") do |value|
        __note_entry__(name.to_s) unless instance_variable_defined?(variable)
        instance_variable_set(variable, value)
      end
    end

    def initialize
      @scrubbed_ivars = []
    end

    # Sets each named entry; true stands for the current game tick.
    def set(names, value = true)
      return nil if names.empty?

      value = Kernel.tick_count if value == true
      names.each do |name|
        text = name.to_s
        next if text.strip.empty?

        __write__(text, value, name)
      end
      names
    end

    # [name, value] for each name; a name ending in "!" is cleared after it is read.
    def get(names)
      names.map do |name|
        text, clears = __split_bang__(name)
        value = __read__(text)
        clear_key(text) if clears
        [name.is_a?(Symbol) ? text.to_sym : text, value]
      end
    end

    def clear_key(name)
      text, = __split_bang__(name)
      __write__(text, false, name)
      nil
    end

    # The names of the entries that exist, in the order they were made.
    def all
      @scrubbed_ivars.dup
    end

    def truthy_keys
      @scrubbed_ivars.select { |name| __read__(name) }.map(&:to_sym)
    end

    def all?(names)
      return false unless names.all? { |name| __read__(__split_bang__(name)[0]) }

      __clear_bang_names__(names)
      true
    end

    def any?(names)
      return false unless names.any? { |name| __read__(__split_bang__(name)[0]) }

      __clear_bang_names__(names)
      true
    end

    def clear
      @scrubbed_ivars.each { |name| __write__(name, false, name) if __read__(name) }
      nil
    end

    # The active entries in the order they were made, then their names.
    def serialize
      result = {}
      @scrubbed_ivars.each do |name|
        value = __read__(name)
        result[name.to_sym] = Lumo::Serialize.__value__(value) if value
      end
      result[:truthy_keys] = truthy_keys
      result
    end

    # A key name without an accessor (minus, percent_sign, hash) and every
    # key's "!" form read the entry and clear it. The method is defined on
    # this table the first time it is asked for.
    def method_missing(name, *_args)
      text, = __split_bang__(name)
      raise Lumo::KeyboardKeys.__no_key_message__(text) unless self.class.method_to_key_hash.key?(text.to_sym)

      begin
        define_singleton_method(name) do |*_ignored|
          value = __read__(text)
          clear_key(text)
          value
        end
        __send__(name)
      rescue StandardError => e
        Lumo::KeyboardKeys.__log_important__(e.message)
        raise Lumo::KeyboardKeys.__no_key_message__(text)
      end
    end

    def self.__no_key_message__(name)
      table = method_to_key_hash
      listing = table.map { |key_name, entry| "** :#{key_name} #{entry[:string_representation]}" }.join("\n")
      prefix = name[0, 2]
      suggestions = table.select { |key_name, _| key_name.to_s[0, 2] == prefix }
                         .map { |key_name, entry| ":#{key_name} (#{entry[:string_representation]})" }
                         .join(", ")
      "* ERROR:\n#{listing}\n\n" \
        "There is no key on the keyboard called :#{name}. Did you mean #{suggestions}?.\n" \
        "Full list of available keys =:points_up:=.\n"
    end

    def self.__log_important__(text)
      Lumo::Log.puts_important(text)
    end

    private

    def __split_bang__(name)
      text = name.to_s
      text.end_with?("!") ? [text[0..-2], true] : [text, false]
    end

    def __read__(text)
      instance_variable_get(:"@#{text}")
    end

    def __write__(text, value, name)
      variable = :"@#{text}"
      created = !instance_variable_defined?(variable)
      instance_variable_set(variable, value)
      __note_entry__(text) if created
    rescue NameError => e
      raise e.class, __unsettable_message__(name)
    end

    def __note_entry__(text)
      @scrubbed_ivars << text
    end

    def __clear_bang_names__(names)
      names.each do |name|
        text, clears = __split_bang__(name)
        clear_key(text) if clears
      end
    end

    def __unsettable_message__(name)
      "* ERROR:\n" \
        "Attempted to set the a key on the Korvex Lumo's Keyboard data\n" \
        "structure, but the property isn't available for raw_key #{@raw_key} #{name}.\n" \
        "\n" \
        "You should contact Korvex and tell them to associate the raw_key #{@raw_key}\n" \
        "with a friendly property name (we are open to suggestions if you have any).\n" \
        "[Lumo::KeyboardKeys#set, Lumo::KeyboardKeys#char_to_method]\n" \
        "\n"
    end
  end
end
