# Class macros for games' own classes.
class Class
  def attr_lumo
    include AttrLumo
  end

  def attr_sprite
    include AttrSprite
  end

  def attr_rect
    include AttrRect
  end

  def attr_line
    include AttrLine
  end

  # Also remembers the names, in declaration order, for `attributes`.
  def attr_accessor(*names)
    recorded = (@__attributes__ ||= [])
    names.each do |name|
      symbol = name.to_sym
      recorded << symbol unless recorded.include?(symbol)
    end
    super
  end

  def attr(*names)
    names.each do |name|
      attr_reader name
      attr_writer name
    end
    nil
  end

  def attributes
    @__attributes__ || []
  end

  def lumo_args
    raise "* ERROR: lumo_args has been deprecated for the better named class macro: attr_lumo.\n" \
          "Replace ~lumo_args~ with ~attr_lumo~ in the body of #{self}.\n\n"
  end
end
