# The text form of saved state: the interpreter's literal syntax (hashes
# with "=>", arrays, symbols, strings with escapes, numbers, nil, true,
# false), written by hand instead of with `inspect` so that floats keep
# every bit and entities are written as the hashes they stand for.
module Lumo
  module LiteralWriter
    # Raised by `write_whole` for a value that has no literal form; the
    # message names the member, e.g. "args.state.player.spawned_at: Time".
    class Unwritable < StandardError; end

    # Nesting the reader accepts; a deeper save would not load.
    MAX_DEPTH = 100

    class << self
      # Every value written; what has no literal form is written as its
      # inspection text (for exports and inspection, which must never fail).
      def write(value)
        out = []
        __write__(value, out, {})
        out.join
      end

      # The text of a value that reads back whole, or Unwritable naming the
      # first member that cannot be written (a Range, a Time, a Proc, a
      # class, an object without its own `serialize`, a container holding
      # itself). `root` names the value in that message.
      def write_whole(value, root = "state")
        out = []
        __write_whole__(value, out, {}, [root], 0)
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

      def __write_whole__(value, out, open, path, depth)
        case value
        when nil, true, false, Integer, Float, String, Symbol then __write__(value, out, open)
        when Hash then __write_whole_hash__(value, value, out, open, path, depth, false)
        when Array then __write_whole_array__(value, out, open, path, depth)
        when Lumo::OpenEntity then __write_whole_hash__(value, value.__backing_hash__, out, open, path, depth, true)
        when Lumo::StrictEntity then __write_whole_hash__(value, value.__attribute_pairs__, out, open, path, depth, true)
        when Module then __unwritable__(path, value)
        else
          # An object whose class says how to save it (the way the
          # serialization help shows) is saved as what it says.
          __unwritable__(path, value) unless __own_serialize__?(value)
          data = value.serialize
          __unwritable__(path, value) if data.equal?(value) || !(data.is_a?(Hash) || data.is_a?(Array))
          __write_whole__(data, out, open, path, depth + 1)
        end
      end

      def __write_whole_hash__(container, hash, out, open, path, depth, entity)
        __container_check__(container, open, path, depth)
        return out << "{}" if hash.empty?

        open[container.__id__] = true
        out << "{"
        first = true
        # Loops, not blocks: every block level costs the interpreter's
        # shallow block depth, and nesting as deep as a save may go must fit.
        keys = hash.keys
        k = 0
        while k < keys.length
          key = keys[k]
          value = hash[key]
          k += 1
          next if entity && key == :__thrash_count__

          out << ", " unless first
          first = false
          unless key.is_a?(Symbol) || key.is_a?(String) || key.is_a?(Integer) || key.is_a?(Float) ||
                 key.nil? || key == true || key == false
            path.push(" (a key)")
            __write_whole__(key, out, open, path, depth + 1)
            path.pop
          else
            __write__(key, out, open)
          end
          out << "=>"
          path.push(entity && key.is_a?(Symbol) && __plain_name__?(key) ? ".#{key}" : "[#{key.inspect}]")
          __write_whole__(value, out, open, path, depth + 1)
          path.pop
        end
        out << "}"
        open.delete(container.__id__)
      end

      def __write_whole_array__(array, out, open, path, depth)
        __container_check__(array, open, path, depth)
        open[array.__id__] = true
        out << "["
        i = 0
        while i < array.length
          out << ", " if i > 0
          path.push("[#{i}]")
          __write_whole__(array[i], out, open, path, depth + 1)
          path.pop
          i += 1
        end
        out << "]"
        open.delete(array.__id__)
      end

      # Whether the object's class (or the object itself) defines
      # `serialize`, rather than answering with the general one that has
      # nothing to say. Found by name, without method objects.
      def __own_serialize__?(value)
        return true if value.singleton_methods.include?(:serialize)

        value.class.ancestors.each do |mod|
          return !(mod == Object || mod == Kernel) if mod.instance_methods(false).include?(:serialize)
        end
        false
      rescue Exception
        false
      end

      def __container_check__(container, open, path, depth)
        if open[container.__id__]
          raise Unwritable, "#{path.join}: #{__class_name__(container)} that contains itself"
        end
        raise Unwritable, "#{path.join}: nested deeper than #{MAX_DEPTH} levels" if depth >= MAX_DEPTH
      end

      def __unwritable__(path, value)
        raise Unwritable, "#{path.join}: #{__class_name__(value)}"
      end

      def __class_name__(value)
        return "Class" if value.is_a?(Class)
        return "Module" if value.is_a?(Module)

        (value.class.name || value.class.to_s).to_s
      rescue Exception
        "object"
      end

      def __plain_name__?(key)
        text = key.to_s
        return false if text.empty?

        first = text[0]
        return false unless (first >= "a" && first <= "z") || first == "_"

        text.each_char.all? { |c| (c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || (c >= "0" && c <= "9") || c == "_" }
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
