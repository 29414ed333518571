# Reads the text form of saved state back into values without evaluating
# it: a save file is data, and a file edited by someone else must not be
# able to run code. It understands exactly the literals that the writer
# produces (and `name: value` hash keys, for hand-written data): nil, true,
# false, integers, floats (Infinity, -Infinity and NaN included), strings
# with escapes but no interpolation, symbols, arrays and hashes, nested at
# most 100 deep.
#
# The reading itself is native (FFI::Misc.read_literal), one pass over the
# text however large; it raises Error with the reason and the byte offset.
module Lumo
  class LiteralReader
    class Error < StandardError; end

    def self.read(text)
      FFI::Misc.read_literal(text.to_s)
    end
  end
end
