# The game's mouse: its position in game coordinates (y up from the grid's
# origin), what happened to it in this tick and which buttons are down. The
# input bridge writes it; the tick pipeline clears the per-tick part.
module Lumo
  # Geometry's methods arrive with its own file; opening the module here lets
  # the point include it whichever file loads first.
  module Geometry
  end

  # Where a button went down or up, and when.
  class MousePoint
    include Lumo::Geometry

    attr_accessor :x, :y, :point, :created_at, :global_created_at

    def initialize(x, y)
      @x = x
      @y = y
      @point = { x: x, y: y, w: 0, h: 0 }
      @created_at = Kernel.tick_count
      @global_created_at = Kernel.global_tick_count
    end

    def w
      0
    end

    def h
      0
    end

    def left
      x
    end

    def right
      x
    end

    def top
      y
    end

    def bottom
      y
    end

    def created_at_elapsed
      created_at.elapsed_time
    end

    def to_hash
      { x: x, y: y, created_at: created_at, global_created_at: global_created_at }
    end

    def serialize
      to_hash
    end

    def inspect
      to_hash.to_s
    end

    def to_s
      inspect
    end
  end

  class Mouse
    BUTTON_NAMES = %i[button_left button_middle button_right button_x1 button_x2].freeze

    attr_accessor :x, :y, :previous_x, :previous_y, :relative_x, :relative_y,
                  :moved, :moved_at, :global_moved_at,
                  :click, :previous_click, :up, :wheel, :has_focus, :button_bits,
                  *BUTTON_NAMES

    def initialize
      @x = 0
      @y = 0
      @previous_x = nil
      @previous_y = nil
      @moved_at = nil
      @global_moved_at = nil
      @previous_click = nil
      @has_focus = false
      @button_bits = 0
      BUTTON_NAMES.each { |name| instance_variable_set(:"@#{name}", false) }
      clear
    end

    # The mouse is a point of size zero at its position.
    def point
      { x: x, y: y, w: 0, h: 0 }
    end
    alias position point

    def rect
      point
    end

    def w
      0
    end

    def h
      0
    end

    def inside_rect?(rect)
      point.inside_rect?(rect)
    end

    def inside_circle?(center, radius)
      point.point_inside_circle?(center, radius)
    end

    def intersect_rect?(other_rect)
      rect.intersect_rect?(other_rect)
    end

    def down
      click
    end

    # The per-tick reset: the click of this tick becomes the previous click,
    # and what happened in this tick is forgotten. Position, buttons and
    # focus stay.
    def clear
      if @click
        click_point = @click.point
        @previous_click = MousePoint.new(click_point[:x], click_point[:y])
        @previous_click.created_at = @click.created_at
        @previous_click.global_created_at = @click.global_created_at
      end
      @click = nil
      @up = nil
      @moved = nil
      @wheel = nil
      @relative_x = 0
      @relative_y = 0
      nil
    end

    def serialize
      result = {}
      if click
        result[:click] = click.to_hash
        result[:down] = click.to_hash
      end
      result[:up] = up.to_hash if up
      result[:x] = x
      result[:y] = y
      result[:moved] = moved
      result[:moved_at] = moved_at
      result[:has_focus] = has_focus
      result
    end

    def to_s
      serialize.to_s
    end
    alias inspect to_s
  end
end
