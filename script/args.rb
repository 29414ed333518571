# The object handed to the game's tick: one instance for the whole run,
# gathering the state, the input models, the outputs and the helpers.
module Lumo
  module ArgsDeprecated
    def korvex
      raise "* ERROR:\nArgs#korvex has been deprecated use Args#lumo instead (just rename args.korvex to args.lumo " \
            "and you should be good to go).\n\n"
    end

    def game
      raise "* ERROR:\nArgs#game has been deprecated use Args#state instead (just rename args.game to args.state " \
            "and you should be good to go).\n\n"
    end
  end

  class Args
    include ArgsDeprecated
    include Lumo::Serialize

    AUTOCOMPLETE_METHODS = [:inputs, :outputs, :lumo, :state, :geometry, :audio, :grid, :layout, :fn].freeze

    attr_accessor :inputs, :outputs, :cvars, :audio, :passes, :state, :temp_state, :runtime, :recording,
                  :grid, :render_targets, :pixel_arrays, :geometry, :fn, :wizards, :layout, :easing,
                  :string, :events

    alias lumo runtime

    def initialize(runtime, recording)
      @inputs = Lumo::Inputs.new
      @outputs = Lumo::Outputs.new(args: self)
      @cvars = {}
      @audio = {}
      @passes = []
      @state = OpenEntity.new
      @state.tick_count = -1
      @temp_state = OpenEntity.new
      @runtime = runtime
      @recording = recording
      @grid = Lumo::Grid.new(runtime)
      @render_targets = {}
      @pixel_arrays = {}
      @geometry = Lumo::Geometry
      @fn = Lumo::Fn
      # This platform has no publishing wizards.
      @wizards = nil
      @layout = __new_layout__
      @easing = Lumo::Easing
      @string = String
      @events = { resize_occurred: false }
    end

    def tick_count
      @state.tick_count
    end

    def tick_count=(value)
      @state.tick_count = value
    end

    SERIALIZED_MEMBERS = %i[state temp_state inputs passes outputs grid].freeze

    def serialize
      SERIALIZED_MEMBERS.each_with_object({}) { |name, result| result[name] = serialize_member(name) }
    end

    # One member at a time, so that a caller can keep the others when one
    # of them fails.
    def serialize_member(name)
      case name
      when :state then state.as_hash
      when :temp_state then temp_state.as_hash
      else send(name).serialize
      end
    end

    def destructure
      [grid, inputs, state, outputs, runtime, passes]
    end

    # A render target is an output pass of its own, created on first use in
    # a step and drawn before the main outputs, in order of first use.
    def render_target(name)
      key = name.to_s
      pass = @render_targets[key]
      return pass if pass

      pass = Lumo::Outputs.new(args: self, target: name, background_color_override: [255, 255, 255, 0])
      @render_targets[key] = pass
      @passes << pass
      pass
    end

    def clear_render_targets
      @render_targets = {}
    end

    def render_targets_clear
      clear_render_targets
    end

    def pixel_array(name)
      key = name.to_s
      return @pixel_arrays[key] if @pixel_arrays[key]

      @pixel_arrays[key] = Lumo::PixelArray.new
    end

    def clear_pixel_arrays
      @pixel_arrays = {}
    end

    def pixel_arrays_clear
      clear_pixel_arrays
    end

    def solids
      outputs.solids
    end

    def static_solids
      outputs.static_solids
    end

    def sprites
      outputs.sprites
    end

    def static_sprites
      outputs.static_sprites
    end

    def labels
      outputs.labels
    end

    def static_labels
      outputs.static_labels
    end

    def lines
      outputs.lines
    end

    def static_lines
      outputs.static_lines
    end

    def borders
      outputs.borders
    end

    def static_borders
      outputs.static_borders
    end

    def primitives
      outputs.primitives
    end

    def static_primitives
      outputs.static_primitives
    end

    def keyboard
      inputs.keyboard
    end

    def mouse
      inputs.mouse
    end

    def controller_one
      inputs.controller_one
    end

    def controller_two
      inputs.controller_two
    end

    def controller_three
      inputs.controller_three
    end

    def controller_four
      inputs.controller_four
    end

    # The mouse's click exists only in the tick it happened in.
    def click
      current = inputs.mouse.click
      current ? current.point : nil
    end

    def click_at
      current = inputs.mouse.click
      current ? current.created_at : nil
    end

    def autocomplete_methods
      AUTOCOMPLETE_METHODS.dup
    end

    # The whole object graph behind args is far too large to print.
    def inspect
      "#<Lumo::Args>"
    end

    def method_missing(name, *args, &block)
      table = if @state.is_a?(OpenEntity)
                @state.__backing_hash__
              elsif @state.respond_to?(:as_hash)
                @state.as_hash
              end
      if args.length <= 1 && table.is_a?(Hash) && table.key?(name)
        raise NoMethodError.new(
          "* ERROR - :#{name} method missing on ~#{self.class.name}~.\nThe method\n  :#{name}\nwith args\n  #{args}\n" \
          "doesn't exist on #{inspect}.\n** POSSIBLE SOLUTION - ~args.state.#{name}~ exists.\n" \
          "Did you forget ~.state~ before ~.#{name}~?\n",
          name, args
        )
      end
      super
    end

    private

    def __new_layout__
      if @runtime.orientation == :portrait
        Lumo::Layout.new(@grid.w, @grid.h, 9, 16, @runtime.orientation)
      else
        Lumo::Layout.new(@grid.w, @grid.h, 16, 9, @runtime.orientation)
      end
    end
  end
end
