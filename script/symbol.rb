# Symbol additions for game code: the text questions of strings.
class Symbol
  def include?(value)
    to_s.include?(value.to_s)
  end

  def end_with?(suffix)
    to_s.end_with?(suffix.to_s)
  end

  def start_with?(value)
    to_s.start_with?(value.to_s)
  end

  def end_with_bang?
    to_s.end_with?("!")
  end

  def without_ending_bang
    to_s.without_ending_bang.to_sym
  end

  def gsub(*args, &block)
    to_s.gsub(*args, &block)
  end
end
