# Gives a game's own classes the members of args. The game sets `args` on
# the object (typically every tick) before using the readers.
module AttrLumo
  attr_accessor :args

  def keyboard
    args.inputs.keyboard
  end

  def grid
    args.grid
  end

  def state
    args.state
  end

  def temp_state
    args.temp_state
  end

  def inputs
    args.inputs
  end

  def outputs
    args.outputs
  end

  def lumo
    args.lumo
  end

  def passes
    args.passes
  end

  def pixel_arrays
    args.pixel_arrays
  end

  def geometry
    args.geometry
  end

  def layout
    args.layout
  end

  def easing
    args.easing
  end

  def audio
    args.audio
  end

  def events
    args.events
  end

  def new_entity(entity_type, init_hash = nil, &block)
    args.state.new_entity(entity_type, init_hash, &block)
  end

  def new_entity_strict(entity_type, init_hash = nil, &block)
    args.state.new_entity_strict(entity_type, init_hash, &block)
  end
end
