# What a game draws: the output object with its per-tick and static
# collections. The engine walks the collections of every pass after the tick.

# Pushes and array primitives seen; the framerate diagnostics read them and
# the tick pipeline zeroes them.
$perf_counter_outputs_push_count = 0
$perf_counter_primitive_is_array = 0

module Lumo
  # `+` on a collection builds a new plain Array that nothing draws.
  module FlatArrayDeprecated
    def +(_other)
      name = reference_name
      Lumo::Primitive.grep_hint(".#{name} +=", "change the += operator to <<.")
      Lumo::Primitive.grep_hint(".#{name} =", "remove assignment and use <<.")
      Lumo::Primitive.grep_hint(".#{name} +", "change + operator to <<.")
      raise Lumo::Primitive.lines("* ERROR:",
                                  "The + has been deprecated on the output collection",
                                  "named args.outputs.#{name}.")
    end
  end

  # A collection of one output object. `<<`, `add_dwim`, `resolved?` and
  # `array_primitive?` are native (the push is the hottest call of a frame).
  # Arrays hold no instance variables, so the collection's name, its mark
  # method and its id index are readers on the instance itself.
  class OutputsArray < Array
    include FlatArrayDeprecated

    def initialize(reference_name, mark_method, outputs_with_ids)
      super()
      __lumo_define_collection_readers__(reference_name, mark_method, outputs_with_ids)
    end

    def initialize_copy(other)
      super
      __lumo_define_collection_readers__(other.reference_name, other.mark_method, other.outputs_with_ids)
    end

    def [](*args)
      return outputs_with_ids[args[0]] if args[0].is_a?(Symbol)
      super
    end

    # Registers the primitive under its id, then marks it as the collection's
    # kind unless it already is a complete primitive.
    def mark_and_id!(o)
      $perf_counter_primitive_is_array = ($perf_counter_primitive_is_array || 0) + 1 if o.is_a?(Array)
      id = o.id
      outputs_with_ids[id] = o if id
      return nil if resolved?(o)
      o.send(mark_method)
    end

    private

    def __lumo_define_collection_readers__(reference_name, mark_method, outputs_with_ids)
      singleton = singleton_class
      singleton.send(:define_method, :reference_name) { reference_name }
      singleton.send(:define_method, :mark_method) { mark_method }
      singleton.send(:define_method, :outputs_with_ids) { outputs_with_ids }
    end
  end

  # The mixed collections (primitives, reserved, debug): every value there
  # must name its kind.
  class GenericOutputsArray < OutputsArray
    def resolved?(o)
      if o && !o.is_a?(Array) && o.primitive_marker.nil?
        raise Lumo::Primitive.lines("* ERROR:",
                                    o.to_s,
                                    "",
                                    "I don't know how to use the above #{o.class.name} with SDL's FFI. Please",
                                    "add a method on the object called ~primitive_marker~ that",
                                    "returns :solid, :sprite, :label, :line, or :border. If the object",
                                    "is a Hash, please add { primitive_marker: :PRIMITIVE_SYMBOL } to the Hash.",
                                    "")
      end
      super
    end
  end

  module OutputsDeprecated
    REASSIGNABLE = %i[solids sprites lines labels borders primitives reserved static_triangles static_solids
                      static_sprites static_lines static_labels static_borders static_primitives
                      static_reserved].freeze

    REASSIGNABLE.each do |name|
      define_method(:"#{name}=") { |_value| OutputsDeprecated.raise_reassignment(name) }
    end

    def static_background_color
      OutputsDeprecated.raise_moved(:static_background_color, :background_color)
    end

    def static_background_color=(_value)
      OutputsDeprecated.raise_moved(:static_background_color, :background_color)
    end

    def self.raise_reassignment(name)
      Lumo::Primitive.grep_hint(".#{name} =", "remove assignment and use << or .clear instead.")
      raise Lumo::Primitive.lines("* ERROR:",
                                  "The #{name} property on outputs no longer supports",
                                  "reassignment. Please use the << operator instead. Or if you need to",
                                  "clear it use the .clear method instead.",
                                  "")
    end

    def self.raise_moved(old_name, new_name)
      Lumo::Primitive.grep_hint(".#{old_name}", "property name changed to #{new_name}.")
      raise Lumo::Primitive.lines("* ERROR:",
                                  "The property outputs.#{old_name} has been renamed.",
                                  "Use outputs.#{new_name} instead.")
    end
  end

  class Outputs
    include OutputsDeprecated
    include Lumo::Serialize

    # name, class, mark method, static
    COLLECTIONS = [
      [:solids, OutputsArray, :mark_as_solid!, false],
      [:sprites, OutputsArray, :mark_as_sprite!, false],
      [:labels, OutputsArray, :mark_as_label!, false],
      [:lines, OutputsArray, :mark_as_line!, false],
      [:borders, OutputsArray, :mark_as_border!, false],
      [:primitives, GenericOutputsArray, :mark_assert!, false],
      [:reserved, GenericOutputsArray, :mark_assert!, false],
      [:debug, GenericOutputsArray, :mark_assert!, false],
      [:screenshots, OutputsArray, :mark_as_sprite!, false],
      [:static_solids, OutputsArray, :mark_as_solid!, true],
      [:static_sprites, OutputsArray, :mark_as_sprite!, true],
      [:static_labels, OutputsArray, :mark_as_label!, true],
      [:static_lines, OutputsArray, :mark_as_line!, true],
      [:static_borders, OutputsArray, :mark_as_border!, true],
      [:static_primitives, GenericOutputsArray, :mark_assert!, true],
      [:static_reserved, GenericOutputsArray, :mark_assert!, true],
      [:static_debug, GenericOutputsArray, :mark_assert!, true]
    ].freeze

    SERIALIZED = %i[solids sprites lines labels sounds borders primitives static_solids static_borders
                    static_sprites static_lines static_labels static_primitives].freeze

    attr_accessor :target, :width, :height, :transient, :clear_before_render, :sounds, :outputs_with_ids
    attr_reader :static_outputs_with_ids, :args
    attr_reader(*COLLECTIONS.map(&:first))

    alias w width
    alias w= width=
    alias h height
    alias h= height=

    def initialize(opts = {})
      @args = opts[:args]
      @target = opts[:target].nil? ? nil : opts[:target].to_s
      # The main output is made while the runtime itself is being built; its
      # size then stays nil until tick fills in the logical size.
      @width = opts[:width] || ($lumo && $lumo.logical_width)
      @height = opts[:height] || ($lumo && $lumo.logical_height)
      @transient = false
      @clear_before_render = true
      @sounds = []
      @outputs_with_ids = {}
      @static_outputs_with_ids = {}
      COLLECTIONS.each do |name, klass, mark_method, static|
        ids = static ? @static_outputs_with_ids : @outputs_with_ids
        instance_variable_set(:"@#{name}", klass.new(name.to_s, mark_method, ids))
      end
      @background_color = opts[:background_color_override] || default_background_color
    end

    def default_background_color
      [230, 230, 230, 255]
    end

    # Black until the game runs, then the stored colour with defaults for
    # the components it leaves out.
    def background_color
      return [0, 0, 0] if $lumo.load_status != :ready || Kernel.global_tick_count < 0
      value = @background_color
      [(value[0] || 230).to_i, (value[1] || 230).to_i, (value[2] || 230).to_i, (value[3] || 255).to_i]
    end

    def background_color=(value)
      return nil if value == @background_color
      begin
        raise TypeError, "expected an Array, got #{value.class.name}" unless value.is_a?(Array)
        r, g, b, a = value
        r.to_i unless r.nil?
        g.to_i unless g.nil?
        b.to_i unless b.nil?
        a.to_i unless a.nil?
        @background_color = value
      rescue StandardError => e
        raise Lumo.exception_with_message(e, background_color_error_text(value, e))
      end
    end

    def [](name)
      @args.render_target(name)
    end

    def tick
      @target = nil unless @target
      @width = $lumo.logical_width if @width.nil?
      @height = $lumo.logical_height if @height.nil?
      @sounds = (@sounds || []).map { |sound| Lumo::Sound.parse(sound) }
    end

    def can_screenshot?
      Kernel.tick_count > 0
    end

    def clear_non_static
      @background_color = default_background_color
      @clear_before_render = true
      @screenshots.clear if can_screenshot?
      @outputs_with_ids.clear
      @labels.clear
      @sprites.clear
      @lines.clear
      @solids.clear
      @borders.clear
      @primitives.clear
      @debug.clear
    end

    def clear_non_static_reserved
      @reserved.clear
    end

    def clear
      clear_non_static
      @static_labels.clear
      @static_sprites.clear
      @static_lines.clear
      @static_solids.clear
      @static_borders.clear
      @static_primitives.clear
      @static_reserved.clear
      @static_debug.clear
      @static_outputs_with_ids.clear
    end

    def serialize
      result = {}
      SERIALIZED.each do |name|
        collection = send(name) || []
        result[name] = collection.map { |element| element.respond_to?(:serialize) ? element.serialize : element }
      end
      result
    end

    private

    def background_color_error_text(value, caught)
      name = @target ? "args.outputs[:#{@target}].background_color" : "args.outputs.background_color"
      Lumo::Primitive.lines("* ERROR: Failed to set background_color for Output.",
                            "The ~value~ sent to",
                            "",
                            "  #{name}=",
                            "",
                            "looks invalid",
                            "",
                            "  #{value} (#{value.class.name})",
                            "",
                            "~Outputs#background_color must be an ~Array~ with three or four values representing the background color's rgba. For example:",
                            "",
                            "#+begin_src",
                            "  #{name} = [255, 0, 0] # red background",
                            "#+end_src",
                            "",
                            caught.message,
                            "")
    end
  end
end
