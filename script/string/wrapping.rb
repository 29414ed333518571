# Display lines of a text no longer than a given length where possible:
# every line of the text, its trailing white space removed, packed word by
# word. A word longer than the length stays whole on a line of its own.
# Each entry ends in a line break.
class String
  def self.wrapped_lines(string, length)
    entries = []
    string.split("\n").each do |line|
      line = line.rstrip
      if line.length < length
        entries << "#{line}\n"
      else
        __pack_words__(__words_at_blanks__(line), length, entries)
      end
    end
    entries
  end

  def self.__pack_words__(words, length, entries)
    current = words[0]
    i = 1
    while i < words.length
      word = words[i]
      if current.length + 1 + word.length > length
        entries << "#{current}\n"
        current = word
      else
        current = "#{current} #{word}"
      end
      i += 1
    end
    entries << "#{current}\n"
  end

  # Split at every single blank: runs of blanks give empty words, so the
  # spacing inside a line survives packing.
  def self.__words_at_blanks__(line)
    words = []
    start = 0
    while (blank = line.index(" ", start))
      words << line[start...blank]
      start = blank + 1
    end
    words << line[start..-1]
    words
  end
end
