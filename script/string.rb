# String additions for game code. Positions count bytes, as every index into
# a string does in this interpreter.
class String
  def char_byte
    return nil if empty?

    getbyte(0)
  end

  def insert_character_at(index, char)
    characters = chars
    characters.insert(index, char)
    characters.join
  end

  def excluding_character_at(index)
    characters = chars
    characters.delete_at(index)
    characters.join
  end

  def excluding_last_character
    return "" if length <= 1

    self[0..-2]
  end

  def end_with_bang?
    end_with?("!")
  end

  def without_ending_bang
    end_with_bang? ? self[0..-2] : self
  end

  def multiline?
    include?("\n")
  end

  # A final line break ends the last line rather than starting an empty one.
  def indent_lines(amount, char = " ")
    lines = split("\n", -1)
    prefix = char * amount
    last = end_with?("\n") ? lines.length - 1 : lines.length
    i = 1
    while i < last
      lines[i] = prefix + lines[i]
      i += 1
    end
    lines.join("\n")
  end

  def quote
    "\"#{self}\""
  end

  alias trim strip
  alias trim! strip!
  alias ltrim lstrip
  alias ltrim! lstrip!
  alias rtrim rstrip
  alias rtrim! rstrip!

  def wrapped_lines(length)
    String.wrapped_lines(self, length)
  end

  def wrap(length)
    wrapped_lines(length).join.rstrip
  end
end
