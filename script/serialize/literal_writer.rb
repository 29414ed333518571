# The text form of saved state: the interpreter's literal syntax (hashes
# with "=>", arrays, symbols, strings with escapes, numbers, nil, true,
# false), written by hand instead of with `inspect` so that floats keep
# every bit and entities are written as the hashes they stand for.
module Lumo
  module LiteralWriter
    class << self
      def write(value)
        out = []
        __write__(value, out, {})
        out.join
      end

      # The exact text of a float: the interpreter's own keeps 15 digits.
      def float_text(value)
        runtime = $lumo
        runtime ? runtime.ffi_misc.float_text(value) : value.to_s
      end

      private

      # `open` holds the containers being written, so a container that
      # holds itself is written as "{...}" or "[...]" instead of forever.
      def __write__(value, out, open)
        case value
        when nil then out << "nil"
        when true then out << "true"
        when false then out << "false"
        when Integer then out << value.to_s
        when Float then out << float_text(value)
        when String, Symbol then out << value.inspect
        when Hash then __write_hash__(value, out, open)
        when Array then __write_array__(value, out, open)
        when Lumo::OpenEntity then __write_hash__(value.__backing_hash__, out, open, true)
        when Lumo::StrictEntity then __write_hash__(value.__attribute_pairs__, out, open, true)
        else
          Lumo::Help.__serialization_hint__(value)
          out << value.inspect
        end
      end

      def __write_hash__(hash, out, open, entity = false)
        return out << "{...}" if open[hash.__id__]
        return out << "{}" if hash.empty?

        open[hash.__id__] = true
        out << "{"
        first = true
        hash.each do |key, value|
          # Bookkeeping of nil-safe attribute reads; meaningless once saved.
          next if entity && key == :__thrash_count__

          out << ", " unless first
          first = false
          __write__(key, out, open)
          out << "=>"
          __write__(value, out, open)
        end
        out << "}"
        open.delete(hash.__id__)
      end

      def __write_array__(array, out, open)
        return out << "[...]" if open[array.__id__]

        open[array.__id__] = true
        out << "["
        array.each_with_index do |value, i|
          out << ", " if i > 0
          __write__(value, out, open)
        end
        out << "]"
        open.delete(array.__id__)
      end
    end
  end
end
