# A hash as an indented multi-line text, one pair per line:
#
#   {
#     :player => {
#       :x => 10
#     },
#     "name" => "Ada"
#   }
#
# `char` fills the indentation. Keys and values that are symbols or strings
# keep their literal form; a nested hash is formatted the same way and its
# lines follow its key.
class Hash
  def self.pretty_format(hash, char = " ")
    return "{\n}" if hash.empty?

    entries = hash.map do |key, value|
      key_text = __pretty_text__(key)
      value_text = value.is_a?(Hash) ? pretty_format(value, char) : __pretty_text__(value)
      "#{key_text} => #{value_text.indent_lines(key_text.length + 4, char)}"
    end
    "{\n#{char * 2}#{entries.join(",\n").indent_lines(2, char)}\n}"
  end

  def self.__pretty_text__(value)
    case value
    when Symbol then ":#{value}"
    when String then "\"#{value}\""
    when nil then "nil"
    else value.to_s
    end
  end

  def pretty_format(char = " ")
    Hash.pretty_format(self, char)
  end
end
