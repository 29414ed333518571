# The pretty printer behind Fn.pretty_format and Object#pretty_format: a
# compact multi-line text for people, and an outline form in which every
# value is a heading with a property drawer (its path from `self`, its key
# and its value).
module Lumo
  module Fn
    # Formats one value. The indentation is a stack of widths: a nested
    # container is indented by the sum of its parents' widths.
    class PrettyFormatter
      def initialize
        @indents = []
        @open = {}
      end

      def format(o)
        text = if o.is_a?(Hash)
                 hash_text(o)
               elsif o.is_a?(Lumo::OpenEntity)
                 hash_text(o.attributes)
               elsif o.is_a?(Array)
                 array_text(o)
               else
                 o.to_s
               end
        "\n#{text.strip}"
      end

      private

      def indentation
        " " * @indents.inject(0) { |total, width| total + width }
      end

      def hash_text(hash)
        return "{...}" if @open[hash.__id__]

        nested(hash, 1) do
          out = "{"
          last = hash.length - 1
          i = 0
          hash.each do |key, value|
            out << indentation if i > 0
            key_text = key.is_a?(Symbol) ? ":#{key}" : key.to_s
            out << key_text << " " << value_text(value, key_text)
            out << "\n" if i < last
            i += 1
          end
          out << "}"
        end
      end

      def array_text(array)
        return "[...]" if @open[array.__id__]

        nested(array, 1) do
          out = "["
          last = array.length - 1
          array.each_with_index do |item, i|
            out << (item.is_a?(Hash) ? hash_text(item) : Fn.__plain_text__(item))
            out << "\n" << indentation if i < last
          end
          out << "]"
        end
      end

      def value_text(value, key_text)
        case value
        when String then "\"#{value}\""
        when Symbol then ":#{value}"
        when Hash then with_indent(key_text.length + 1) { hash_text(value) }
        when Array then with_indent(key_text.length + 1) { array_text(value) }
        else Fn.__plain_text__(value)
        end
      end

      def with_indent(width)
        @indents.push(width)
        yield
      ensure
        @indents.pop
      end

      # A container met again inside itself is written as {...} or [...].
      def nested(container, width, &block)
        @open[container.__id__] = true
        with_indent(width, &block)
      ensure
        @open.delete(container.__id__)
      end
    end

    # The outline form: one heading per value, one "*" per level, named by
    # its key or by its index, then the drawer; nested containers follow
    # as deeper headings.
    class PrettyOutline
      def initialize
        @lines = []
        @open = {}
      end

      def format(o)
        o = o.attributes if o.is_a?(Lumo::OpenEntity)
        return "\n#{o.to_s.strip}" unless o.is_a?(Hash) || o.is_a?(Array)

        entries(o, "self", 1)
        "\n#{@lines.join("\n").strip}"
      end

      private

      def entries(container, path, depth)
        return if @open[container.__id__]

        @open[container.__id__] = true
        if container.is_a?(Hash)
          container.each { |key, value| entry(Fn.__key_text__(key), "#{path}[#{key.inspect}]", key, value, depth) }
        else
          container.each_with_index { |value, i| entry("[#{i}]", "#{path}[#{i}]", nil, value, depth) }
        end
      ensure
        @open.delete(container.__id__)
      end

      def entry(name, path, key, value, depth)
        container = value.is_a?(Hash) || value.is_a?(Array)
        pad = " " * (depth + 1)
        @lines << "#{"*" * depth} #{name}"
        @lines << "#{pad}:PROPERTIES:"
        @lines << "#{pad}:path: #{path}"
        @lines << "#{pad}:key: #{Fn.__key_text__(key)}" unless key.nil?
        @lines << "#{pad}:value: #{container ? value.class.name : Fn.__literal_text__(value)}"
        @lines << "#{pad}:END:"
        entries(value, path, depth + 1) if container
      end
    end

    def self.__plain_text__(value)
      value.nil? ? "nil" : value.to_s
    end

    def self.__key_text__(key)
      key.is_a?(Symbol) ? ":#{key}" : key.to_s
    end

    def self.__literal_text__(value)
      case value
      when String then "\"#{value}\""
      when Symbol then ":#{value}"
      else __plain_text__(value)
      end
    end

    def pretty_format(o)
      PrettyFormatter.new.format(o)
    end

    def pretty_print(o)
      puts pretty_format(o)
      nil
    end

    def pretty_format_verbose(o)
      PrettyOutline.new.format(o)
    end

    def pretty_print_verbose(o)
      puts pretty_format_verbose(o)
      nil
    end

    module_function :pretty_format, :pretty_print, :pretty_format_verbose, :pretty_print_verbose
  end
end
