# The console's colours and its font: a colour is [r, g, b, a]; the font
# style measures its letter and line sizes once and makes label primitives.
module Lumo
  class Console
    class Color
      def initialize(values)
        @values = values.to_a.dup
        @values << 255 if @values.length == 3
      end

      def r
        @values[0]
      end

      def g
        @values[1]
      end

      def b
        @values[2]
      end

      def a
        @values[3]
      end

      def mult_alpha(f)
        Color.new([r, g, b, (a.to_f * f).to_i])
      end

      def to_a
        @values.dup
      end

      def to_h
        { r: r, g: g, b: b, a: a }
      end

      def to_s
        "Lumo::Console::Color #{to_h}"
      end
    end

    class FontStyle
      attr_reader :font, :size_enum, :line_height

      # What a fixed-width-ish console letter measures when the font cannot
      # be measured (no renderer yet): keeps wrapping and layout sane.
      FALLBACK_LETTER_SIZE = [10, 20].freeze

      def initialize(font:, size_enum:, line_height:)
        @font = font
        @size_enum = size_enum
        @line_height = line_height
      end

      def letter_size
        @letter_size ||= begin
          size = $lumo ? $lumo.calcstringbox("W", size_enum, font) : nil
          size && size[0].to_f > 0 && size[1].to_f > 0 ? [size[0], size[1]] : FALLBACK_LETTER_SIZE
        end
      end

      def line_height_px
        @line_height_px ||= letter_size[1] * line_height
      end

      def label(x:, y:, text:, color:, alignment_enum: 0)
        { x: x, y: y + line_height_px, text: text, font: font, size_enum: size_enum,
          alignment_enum: alignment_enum, r: color.r, g: color.g, b: color.b, a: color.a,
          primitive_marker: :label }
      end
    end
  end
end
