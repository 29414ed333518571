# Text that goes into the pages the runtime writes or serves: file names and
# paths come from the game and may hold any character.
module Lumo
  module Html
    ESCAPES = { "&" => "&amp;", "<" => "&lt;", ">" => "&gt;", "\"" => "&quot;", "'" => "&#39;" }

    # The text with the characters that HTML gives a meaning replaced, so it
    # reads as itself in element content and in quoted attribute values.
    def self.escape(text)
      escaped = ""
      text.to_s.each_char { |c| escaped << (ESCAPES[c] || c) }
      escaped
    end

    # A relative path as a link target: every byte but letters, digits,
    # "-", ".", "_", "~" and "/" percent-encoded, so "#", "?" and blanks in a
    # name stay part of the path. Still to be escaped for an attribute.
    def self.path_to_href(path)
      href = ""
      path.to_s.bytes.each do |b|
        unreserved = (b >= 48 && b <= 57) || (b >= 65 && b <= 90) || (b >= 97 && b <= 122) ||
                     b == 45 || b == 46 || b == 95 || b == 126 || b == 47
        href << (unreserved ? b.chr : "%%%02X" % b)
      end
      href
    end
  end
end
