# Primitives: the values a game puts into output collections. A primitive's
# kind comes from its primitive_marker; hashes answer it from their keys,
# objects from their own method, and plain arrays learn it by having kind
# modules included into their singleton class ("marking").

# Scalars. An output collection ignores them, and an array that holds one is
# taken for an array primitive (its fields, not a list of primitives).
module ValueType; end
[String, Symbol, Numeric, TrueClass, FalseClass].each { |klass| klass.include(ValueType) }

module Lumo
  # Geometry's methods are defined natively and by geometry.rb, which loads
  # later; the module exists from here on so kinds can include it.
  module Geometry; end

  module Primitive
    KIND_IN_PLACE = { solid: :solid!, border: :border!, sprite: :sprite!, label: :label!, line: :line! }.freeze

    # The script files of this layer, skipped when naming where an array
    # primitive came from.
    RUNTIME_SOURCE_PREFIXES = ["primitive.rb:", "outputs.rb:", "attr_sprite.rb:"].freeze

    class << self
      # The value a converter was marking when it failed (named in its error).
      attr_accessor :conversion_value

      # The text as lines, each ending in a line break.
      def lines(*lines)
        lines.map { |line| "#{line}\n" }.join
      end

      # Puts a command into the console's prompt so the developer can run it.
      # Before the runtime exists there is no console; a console that fails
      # must not hide the error that the hint accompanies.
      def console_hint(command)
        console = $lumo ? $lumo.console : nil
        console.set_command(command) if console
      rescue StandardError
        nil
      end

      def grep_hint(pattern, hint)
        console_hint("$lumo.grep_source(#{pattern.inspect}) # #{hint}")
      end

      # The classes and modules that make up the value, most specific first.
      def class_hierarchy(value)
        ancestors = begin
          value.singleton_class.ancestors
        rescue StandardError
          value.class.ancestors
        end
        names = ancestors.map(&:to_s).reject do |name|
          name.start_with?("#<") || name == "Kernel" || name == "Object" || name == "BasicObject" ||
            name.include?("Deprecated") || name == "Lumo::Primitive::ConversionCapabilities"
        end
        "(#{names.join(' < ')})"
      end

      def frozen_text(reader, mark_method, array)
        lines("* ERROR:",
              "The primitive function ~#{reader}~ was invoked on array #{array}, which",
              "required the invocation of ~#{mark_method}~ (this function dynamically",
              "adds the ~#{reader}~ helper function). This invocation failed because",
              "the array is frozen (at some point before this exception, ~Array#freeze~",
              "was invoked on this ~Array~ instance).",
              "",
              "Here's how you can resolve this issue:",
              "",
              "- Call ~#{mark_method}~ before freezing the array.",
              "",
              "OR",
              "",
              "- Convert the array to a ~Hash~ (primitive functions are not dynamically",
              "  added to ~Hash~ and can safely be frozen).")
      end

      def ambiguity_text(name, array)
        kinds = %w[solid label sprite line border]
        kinds += %w[rect point] if name == :to_hash
        lines("* ERROR:",
              "The invocation of :#{name} is ambiguous on #{array} #{class_hierarchy(array)}.",
              "",
              "You need first tell me what kind of primitive you're trying to create:",
              "",
              *kinds.map { |kind| "self.#{kind}.#{name}" })
      end

      def triangle_text(name)
        lines("* ERROR: ~Array##{name}~ is not supported, use a ~Hash~.",
              "~Arrays~ do not support the ability to be interacted with as if it were a triangle. Use a ~Hash~ instead.",
              "",
              "#+begin_src",
              "  args.outputs.solids << { x: 0, y: 0, x2: 50, y2: 100, x3: 100, y3: 0,",
              "                           r: 255, g: 0, b: 0 }",
              "",
              "  args.outputs.sprites << { x: 0, y: 0, x2: 50, y2: 100, x3: 100, y3: 0,",
              "                            path: \"sprites/square.png\",",
              "                            source_x: 0, source_y: 0, source_x2: 40, source_y2: 80,",
              "                            source_x3: 80, source_y3: 0 }",
              "#+end_src")
      end

      def mark_assert_heading(array)
        ["* ERROR:", "Cannot add #{array} to outputs.(primitives|debug|reserved).", ""]
      end

      def with_kinds(value_text)
        %w[solid label sprite line border].map { |kind| "#{value_text}.#{kind}" }
      end

      def conversion_failure_text(kind, value, caught)
        lines("* ERROR:",
              "Array##{kind}s",
              "Failed to convert #{class_hierarchy(value)} to a primitive.",
              "",
              "A primitive must respond to :primitive_marker, and then subsequently",
              "respond to ALL the methods required for that specific marker:",
              "",
              Lumo::Help.primitive_contract(kind),
              "",
              caught.message)
      end

      # Reports where array primitives are made (once per place) while the
      # runtime asks for it.
      def report_array_primitive
        trace = caller
        origin = trace.find { |line| RUNTIME_SOURCE_PREFIXES.none? { |prefix| line.start_with?(prefix) } } || trace[0]
        lookup = ($warn_array_primitives_caller_lookup ||= {})
        return if lookup[origin]
        lookup[origin] = true
        puts "* ARRAY PRIMITIVE DETECTED AT:"
        puts trace.join("\n")
      end

      def open_entity?(value)
        value.is_a?(Lumo::OpenEntity)
      end

      # A copy of a marked array carrying the same kind modules.
      def copy_marked(array)
        copy = array.dup
        modules = array.singleton_class.ancestors.take_while { |mod| mod != Array }
        modules.reverse_each do |mod|
          next if mod.is_a?(Class) || copy.is_a?(mod)
          copy.singleton_class.include(mod)
        end
        copy
      end

      # Sprites, solids, ... on Arrays: the elements refilled, each converted.
      def convert_collection(array, kind, mark_method)
        raise FrozenError, frozen_text(:"#{kind}s", mark_method, array) if array.frozen?
        elements = [].concat(array)
        array.clear
        self.conversion_value = nil
        begin
          array.outputs_add_dwim(elements, mark_method, kind)
        rescue StandardError => e
          value = conversion_value || elements
          array.replace(elements)
          raise Lumo.exception_with_message(e, conversion_failure_text(kind, value, e))
        end
        array
      end
    end

    module Determined; end

    module Common
      def primitive_marker
        :pending
      end

      # A hash of the fields with the others merged in, of the same kind.
      def merge(*others)
        result = others.inject(to_hash) { |hash, other| hash.merge(other) }
        in_place = KIND_IN_PLACE[primitive_marker]
        in_place ? result.send(in_place) : result
      end
    end

    module Point
      include Lumo::Geometry

      def x; self[0]; end
      def x=(value); self[0] = value; end
      def x1; self[0]; end
      def y; self[1]; end
      def y=(value); self[1] = value; end
      def y1; self[1]; end
      def z; 0; end
      def z=(_value); end
      def w; self[2] || 0; end
      def h; self[3] || 0; end
      def left; x; end
      def bottom; y; end
      def right; x + w; end
      def top; y + h; end
      def point; self[0, 2]; end

      def to_hash
        { x: x, y: y, z: 0, w: 0, h: 0, primitive_marker: :point }
      end

      def associate(hash = nil)
        hash ? to_hash.merge(hash) : to_hash
      end
    end

    module Rect
      def w; self[2] || 0; end
      def w=(value); self[2] = value; end
      def h; self[3] || 0; end
      def h=(value); self[3] = value; end
      def width; w; end
      def height; h; end
      def w_half; w / 2.0; end
      def width_half; w / 2.0; end
      def h_half; h / 2.0; end
      def height_half; h / 2.0; end
      def rect; self[0, 4].mark_as_rect!; end
      def right; x + w; end
      def x2; x + w; end
      def top; y + h; end
      def y2; y + h; end

      def center_inside_rect(other)
        centred = shift_rect(0, 0)
        centred.x = other.x + (other.w - w) / 2.0
        centred.y = other.y + (other.h - h) / 2.0
        centred
      end

      def shift_rect(right, up)
        shifted = Lumo::Primitive.copy_marked(self)
        shifted[0] = x + right
        shifted[1] = y + up
        shifted
      end

      def rect_shift(right, up); shift_rect(right, up); end
      def rect_shift_right(value); shift_rect(value, 0); end
      def rect_shift_left(value); shift_rect(-value, 0); end
      def rect_shift_up(value); shift_rect(0, value); end
      def rect_shift_down(value); shift_rect(0, -value); end

      def to_hash
        { x: x, y: y, w: w, h: h, primitive_marker: :rect }
      end
    end

    # Colour at 4-7; an image path at 4 (a sprite pushed as a solid) reads
    # black and opaque.
    module Color
      def r; self[4].is_a?(String) ? 0 : self[4]; end
      def g; self[4].is_a?(String) ? 0 : self[5]; end
      def b; self[4].is_a?(String) ? 0 : self[6]; end
      def a; self[4].is_a?(String) ? 255 : self[7]; end
      def r=(value); self[4] = value; end
      def g=(value); self[5] = value; end
      def b=(value); self[6] = value; end
      def a=(value); self[7] = value; end
    end

    module Solid
      include Determined
      def primitive_marker; :solid; end
    end

    module Border
      include Determined
      def primitive_marker; :border; end
    end

    [Solid, Border].each do |kind|
      kind.module_eval do
        def blendmode_enum; self[8]; end
        def blendmode_enum=(value); self[8] = value; end

        def to_hash
          { x: x, y: y, z: z, w: w, h: h, r: r, g: g, b: b, a: a, blendmode_enum: blendmode_enum,
            primitive_marker: primitive_marker }
        end
      end
    end

    module Line
      include Determined
      def primitive_marker; :line; end
      def x; self[0]; end
      def x=(value); self[0] = value; end
      def x1; self[0]; end
      def x1=(value); self[0] = value; end
      def y; self[1]; end
      def y=(value); self[1] = value; end
      def y1; self[1]; end
      def y1=(value); self[1] = value; end
      def x2; self[2]; end
      def x2=(value); self[2] = value; end
      def y2; self[3]; end
      def y2=(value); self[3] = value; end
      def w; nil; end
      def h; nil; end
      def blendmode_enum; self[8]; end
      def blendmode_enum=(value); self[8] = value; end

      def to_hash
        { x: x, y: y, x2: x2, y2: y2, z: z, r: r, g: g, b: b, a: a, blendmode_enum: blendmode_enum,
          primitive_marker: :line }
      end
    end

    # Enum form: x, y, text, size_enum, alignment_enum, r, g, b, a, font,
    # vertical_alignment_enum, blendmode_enum. Plain form (3, 6 or 7
    # elements): x, y, text, r, g, b, a.
    module Label
      include Determined
      def primitive_marker; :label; end

      def defines_enums?
        count = size
        count == 4 || count == 5 || count >= 8
      end

      def text; self[2]; end
      def text=(value); self[2] = value; end
      def size_enum; defines_enums? ? self[3] : 0; end
      def alignment_enum; defines_enums? ? self[4] : 0; end

      def size_enum=(value)
        raise Lumo::Primitive.lines("* ERROR:", "It doesn't look like this label is structured in such a way that allows for text_size.") unless defines_enums?
        self[3] = value
      end

      def alignment_enum=(value)
        raise Lumo::Primitive.lines("* ERROR:", "It doesn't look like this label is structured in such a way that allows for text_size.") unless defines_enums?
        self[4] = value
      end

      def r; self[defines_enums? ? 5 : 3]; end
      def g; self[defines_enums? ? 6 : 4]; end
      def b; self[defines_enums? ? 7 : 5]; end
      def a; self[defines_enums? ? 8 : 6]; end
      def r=(value); self[defines_enums? ? 5 : 3] = value; end
      def g=(value); self[defines_enums? ? 6 : 4] = value; end
      def b=(value); self[defines_enums? ? 7 : 5] = value; end
      def a=(value); self[defines_enums? ? 8 : 6] = value; end
      def font; self[9]; end
      def font=(value); self[9] = value; end
      def vertical_alignment_enum; self[10]; end
      def vertical_alignment_enum=(value); self[10] = value; end
      def blendmode_enum; self[11]; end
      def blendmode_enum=(value); self[11] = value; end
      def w; raise "Labels do not support :w."; end
      def h; raise "Labels do not support :h."; end

      def to_hash
        { x: x, y: y, z: z, text: text, size_enum: size_enum, alignment_enum: alignment_enum,
          r: r, g: g, b: b, a: a, font: font, vertical_alignment_enum: vertical_alignment_enum,
          blendmode_enum: blendmode_enum, primitive_marker: :label }
      end
    end

    module Sprite
      include Determined
      FIELDS = %i[x y w h path angle a r g b tile_x tile_y tile_w tile_h flip_horizontally flip_vertically
                  angle_anchor_x angle_anchor_y source_x source_y source_w source_h blendmode_enum].freeze

      def primitive_marker; :sprite; end

      FIELDS.each_with_index do |field, index|
        next if index < 4 # position and size come from Point and Rect
        define_method(field) { self[index] }
        define_method(:"#{field}=") { |value| self[index] = value }
      end

      # Depth fields are reserved; arrays have no place for them.
      def angle_x; 0; end
      def angle_x=(_value); end
      def angle_y; 0; end
      def angle_y=(_value); end

      def to_hash
        hash = {}
        FIELDS.each { |field| hash[field] = send(field) }
        hash[:z] = z
        hash[:angle_x] = 0
        hash[:angle_y] = 0
        hash[:primitive_marker] = :sprite
        hash
      end
    end

    module Triangle
      include Determined
      FIELDS = %i[x y z w h x1 y1 x2 y2 x3 y3 r g b a path angle blendmode_enum source_x source_y source_w source_h
                  source_x2 source_y2 source_x3 source_y3 left right top bottom].freeze

      def primitive_marker; :triangle; end

      FIELDS.each do |field|
        define_method(field) { raise Lumo::Primitive.triangle_text(field) }
        writer = :"#{field}="
        define_method(writer) { |_value| raise Lumo::Primitive.triangle_text(writer) }
      end
    end

    # Included into Array: marking, the lazy readers that mark on first use,
    # the push rules of the converters and the converters themselves.
    module ConversionCapabilities
      def mark_as_common!
        return self if is_a?(Common)
        Lumo::Primitive.report_array_primitive if $warn_array_primitives
        flatten!
        singleton_class.include(Common)
        self
      end

      def mark_as_primitive!(mod)
        singleton_class.include(mod) unless is_a?(mod)
        self
      end

      def mark_as_point!
        mark_as_common!
        mark_as_primitive!(Point)
      end

      def mark_as_rect!
        mark_as_point!
        mark_as_primitive!(Rect)
      end

      # The kind module goes in last so that its own readers (a label's w, a
      # solid's to_hash) win over those of Point and Rect.
      def mark_as_solid!
        mark_as_rect!
        mark_as_primitive!(Color)
        mark_as_primitive!(Solid)
      end

      def mark_as_border!
        mark_as_rect!
        mark_as_primitive!(Color)
        mark_as_primitive!(Border)
      end

      def mark_as_line!
        mark_as_point!
        mark_as_primitive!(Line)
        mark_as_primitive!(Color)
      end

      def mark_as_label!
        mark_as_point!
        mark_as_primitive!(Label)
      end

      def mark_as_sprite!
        mark_as_rect!
        mark_as_primitive!(Sprite)
      end

      def mark_as_triangle!
        mark_as_common!
        mark_as_primitive!(Triangle)
      end

      # The mark method of the mixed collections: arrays there must say what
      # they are.
      def mark_assert!
        marker = primitive_marker
        return nil if marker && marker != :pending
        if self[0].is_a?(Symbol)
          Lumo::Primitive.grep_hint("[#{self[0].inspect}", "remove the symbol marker and call .solid, .sprite, .label, .line or .border instead.")
          rest = self[1..-1].to_s
          raise Lumo::Primitive.lines(*Lumo::Primitive.mark_assert_heading(self),
                                      "The symbol marker has been deprecated. You need to remove the symbol and instead do the following:",
                                      "",
                                      *Lumo::Primitive.with_kinds(rest))
        end
        Lumo::Primitive.grep_hint(".primitives", "mark array primitives with .solid, .sprite, .label, .line or .border.")
        raise Lumo::Primitive.lines(*Lumo::Primitive.mark_assert_heading(self),
                                    "Auto-guessing the primitive has been deprecated. You need to mark #{self} explicitly as a primitive. To do so, do one of the following:",
                                    "",
                                    *Lumo::Primitive.with_kinds(to_s))
      end

      def outputs_resolve_collection(target)
        return nil if !target || target.is_a?(ValueType)
        return (target.empty? ? nil : target) if target.is_a?(Array)
        return target if target.is_a?(Hash) || target.is_a?(Struct)
        if target.is_a?(Enumerable)
          converted = target.to_a
          return converted.empty? ? nil : converted
        end
        target
      end

      def outputs_resolved?(o)
        return true if o.is_a?(Hash) || o.is_a?(Struct) || Lumo::Primitive.open_entity?(o) || o.respond_to?(:draw_override)
        marker = o.primitive_marker
        marker && marker != :pending ? true : false
      end

      def outputs_mark!(o, mark_method, primitive_name)
        return nil if outputs_resolved?(o)
        Lumo::Primitive.conversion_value = o
        o.send(mark_method)
        raise "Primitive conversion failed.\n" if o.primitive_marker != primitive_name
        nil
      end

      def outputs_add_dwim(os, mark_method, primitive_name)
        os = outputs_resolve_collection(os)
        return self if os.nil?
        if outputs_resolved?(os)
          push(os)
          return self
        end
        unless os.is_a?(Enumerable)
          push(os)
          return self
        end
        if os.all?(&:primitive_marker)
          os.each { |o| outputs_mark!(o, mark_method, primitive_name) }
          os.each { |o| push(o) }
          return self
        end
        if os.any? { |o| o.is_a?(ValueType) } || Lumo::Primitive.color_triple?(os.to_a[1])
          outputs_mark!(os, mark_method, primitive_name)
          push(os)
          return self
        end
        os.each { |o| outputs_add_dwim(o, mark_method, primitive_name) }
        self
      end

      { sprites: [:sprite, :mark_as_sprite!], solids: [:solid, :mark_as_solid!], labels: [:label, :mark_as_label!],
        borders: [:border, :mark_as_border!], lines: [:line, :mark_as_line!] }.each do |name, (kind, mark_method)|
        define_method(name) { Lumo::Primitive.convert_collection(self, kind, mark_method) }
      end

      # Marks through mark_method, or explains why a frozen array cannot be.
      def __lumo_mark_for__(reader, mark_method, kind_module)
        if is_a?(kind_module)
          raise NoMethodError.new("undefined method '#{reader}' for #{self}", reader)
        end
        begin
          send(mark_method)
        rescue FrozenError
          raise FrozenError, Lumo::Primitive.frozen_text(reader, mark_method, self)
        end
      end

      def self.lazy(names, mark_method, kind_module)
        names.each do |name|
          define_method(name) do |*args, &block|
            __lumo_mark_for__(name, mark_method, kind_module)
            __send__(name, *args, &block)
          end
        end
      end

      lazy(%i[x x= y y= z z= left bottom angle_given_point angle_to angle_from point], :mark_as_point!, Point)
      lazy(%i[w w= h h= width height right top w_half width_half h_half height_half rect inside_rect?
              intersect_rect? scale_rect scale_rect_extended center_inside_rect anchor_rect shift_rect
              rect_shift rect_shift_right rect_shift_left rect_shift_up rect_shift_down], :mark_as_rect!, Rect)
      lazy(%i[x1 x1= y1 y1= x2 x2= y2 y2=], :mark_as_line!, Line)
      lazy(%i[text text=], :mark_as_label!, Label)
      lazy(%i[path path= angle angle= angle_x angle_x= angle_y angle_y=], :mark_as_sprite!, Sprite)

      def intersects_rect?(other, tolerance = 0.1)
        __lumo_mark_for__(:intersects_rect?, :mark_as_rect!, Rect)
        intersects_rect?(other, tolerance)
      end

      # Arrays cannot be triangles. An array that already has a kind keeps it;
      # only an undetermined one is marked before the error.
      %i[x3 y3 source_x2 source_y2 source_x3 source_y3].each do |field|
        [field, :"#{field}="].each do |name|
          define_method(name) do |*_args|
            unless is_a?(Determined)
              begin
                mark_as_triangle!
              rescue FrozenError
                raise FrozenError, Lumo::Primitive.frozen_text(name, :mark_as_triangle!, self)
              end
            end
            raise Lumo::Primitive.triangle_text(name)
          end
        end
      end

      { solid: :mark_as_solid!, sprite: :mark_as_sprite!, label: :mark_as_label!, line: :mark_as_line!,
        border: :mark_as_border! }.each do |name, mark_method|
        define_method(name) do
          begin
            send(mark_method)
          rescue FrozenError
            raise FrozenError, Lumo::Primitive.frozen_text(name, mark_method, self)
          end
          self
        end
      end

      %i[a a= to_hash associate].each do |name|
        define_method(name) { |*_args| raise Lumo::Primitive.ambiguity_text(name, self) }
      end
    end

    def self.color_triple?(value)
      value.is_a?(Array) && value.size == 3 && value.all? { |component| component.is_a?(Numeric) }
    end
  end

  # Texts that explain what each kind of primitive must answer.
  module Help
    PRIMITIVE_CONTRACTS = {
      solid: ["x, y, w, h", "r, g, b, a (0-255; a defaults to 255)", "blendmode_enum (optional, 1 = alpha blend)",
              "w and h both nil: x2, y2, x3, y3 draw a filled triangle"],
      border: ["x, y, w, h", "r, g, b, a (0-255; a defaults to 255)", "blendmode_enum (optional, 1 = alpha blend)"],
      sprite: ["x, y, w, h, path", "angle, a, r, g, b (optional)",
               "tile_x, tile_y, tile_w, tile_h or source_x, source_y, source_w, source_h (optional crop)",
               "flip_horizontally, flip_vertically, angle_anchor_x, angle_anchor_y, blendmode_enum (optional)",
               "w and h both nil: x2, y2, x3, y3 and source_x2 ... source_y3 draw a textured triangle"],
      label: ["x, y, text", "size_enum, alignment_enum, vertical_alignment_enum (optional)",
              "r, g, b, a, font, blendmode_enum (optional)"],
      line: ["x, y, x2, y2 (or x, y, w, h)", "r, g, b, a (0-255; a defaults to 255)",
             "blendmode_enum (optional, 1 = alpha blend)"]
    }.freeze

    def self.primitive_contract(name)
      fields = PRIMITIVE_CONTRACTS[name.to_s.to_sym]
      return "~:#{name}~ is not a primitive kind. Use :solid, :sprite, :label, :line or :border." unless fields
      text = "** :#{name}\n"
      text += "~primitive_marker~ returns ~:#{name}~ and the object responds to:\n"
      fields.each { |field| text += "- #{field}\n" }
      text += "#+begin_src\n"
      text += "  def primitive_marker\n"
      text += "    :#{name}\n"
      text += "  end\n"
      text += "#+end_src"
      text
    end
  end
end

class Array
  include Lumo::Primitive::ConversionCapabilities
end

# Field access on hash primitives. The kind comes from the keys unless the
# hash names it.
class Hash
  def primitive_marker
    return self[:primitive_marker] if key?(:primitive_marker)
    return :label if key?(:text)
    return :sprite if key?(:path)
    return :solid if key?(:x3)
    return :line if key?(:x2)
    nil
  end

  def x
    value = self[:x]
    return value unless value.nil?
    value = self[:x1]
    return value unless value.nil?
    return self[:rect].x if self[:rect]
    return self[:point].x if self[:point]
    nil
  end

  def y
    value = self[:y]
    return value unless value.nil?
    value = self[:y1]
    return value unless value.nil?
    return self[:rect].y if self[:rect]
    return self[:point].y if self[:point]
    nil
  end

  def x1
    value = self[:x1]
    value.nil? ? self[:x] : value
  end

  def y1
    value = self[:y1]
    value.nil? ? self[:y] : value
  end

  def w
    value = self[:w]
    return value if value
    self[:rect] ? self[:rect].w : nil
  end

  def h
    value = self[:h]
    return value if value
    self[:rect] ? self[:rect].h : nil
  end

  def r; __primitive_color__(:r, 0); end
  def g; __primitive_color__(:g, 1); end
  def b; __primitive_color__(:b, 2); end
  def a; __primitive_color__(:a, 3); end

  def left; key?(:left) ? self[:left] : self[:x]; end
  def bottom; key?(:bottom) ? self[:bottom] : self[:y]; end
  def right; key?(:right) ? self[:right] : self[:x] + self[:w]; end
  def top; key?(:top) ? self[:top] : self[:y] + self[:h]; end
  def rect; key?(:rect) ? self[:rect] : self; end

  %i[x2 y2 x3 y3 z text size_enum alignment_enum font vertical_alignment_enum blendmode_enum path angle
     tile_x tile_y tile_w tile_h flip_horizontally flip_vertically angle_anchor_x angle_anchor_y
     source_x source_y source_w source_h source_x2 source_y2 source_x3 source_y3 angle_x angle_y
     dx dy pos id].each do |field|
    define_method(field) { self[field] }
  end

  %i[x y w h r g b a left bottom right top rect x2 y2 x3 y3 z text size_enum alignment_enum font
     vertical_alignment_enum blendmode_enum path angle tile_x tile_y tile_w tile_h flip_horizontally
     flip_vertically angle_anchor_x angle_anchor_y source_x source_y source_w source_h source_x2 source_y2
     source_x3 source_y3 angle_x angle_y dx dy pos id primitive_marker].each do |field|
    define_method(:"#{field}=") { |value| self[field] = value }
  end

  def x1=(value); self[:x] = value; end
  def y1=(value); self[:y] = value; end

  %i[label solid border line sprite].each do |kind|
    define_method(:"to_#{kind}") { |opts = {}| merge(primitive_marker: kind).merge(opts) }
    define_method(:"#{kind}!") do |opts = {}|
      self[:primitive_marker] = kind
      merge!(opts)
    end
  end

  private

  def __primitive_color__(key, index)
    value = self[key]
    return value unless value.nil?
    source = self[:rgb] || self[:rgba]
    return nil unless source
    source.is_a?(Array) ? source[index] : source.send(key)
  end
end
