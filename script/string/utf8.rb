# Characters of a byte string read as UTF-8: strings in this interpreter are
# bytes, so anything that edits text by character (a cursor, a deletion)
# splits it here. A byte that starts no valid sequence counts as one
# character of its own, so no text is ever lost or refused.
class String
  def utf8_chars
    result = []
    size = bytesize
    i = 0
    while i < size
      length = String.__utf8_sequence_length__(self, i, size)
      result << byteslice(i, length)
      i += length
    end
    result
  end

  def utf8_length
    utf8_chars.length
  end

  # Bytes in the well-formed sequence at index, or 1.
  def self.__utf8_sequence_length__(text, index, size)
    lead = text.getbyte(index)
    length = if lead < 0x80 then 1
             elsif lead >= 0xC2 && lead <= 0xDF then 2
             elsif lead >= 0xE0 && lead <= 0xEF then 3
             elsif lead >= 0xF0 && lead <= 0xF4 then 4
             else 1
             end
    return 1 if length == 1 || index + length > size

    (1...length).each do |k|
      byte = text.getbyte(index + k)
      return 1 if byte < 0x80 || byte > 0xBF
    end
    length
  end
end
