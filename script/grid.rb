# The game's coordinate system on the logical canvas. Game coordinates grow
# to the right and upwards, from an origin at the bottom-left corner (the
# default) or at the centre of the canvas; the engine's canvas coordinates
# start at the top-left corner and grow downwards.
module Lumo
  class Grid
    include Lumo::Serialize

    # Game y grows upwards while canvas y grows downwards.
    SCREEN_Y_DIRECTION = -1.0

    attr_accessor :name, :origin_x, :origin_y, :left, :right, :top, :bottom,
                  :center_x, :center_y, :rect, :left_margin, :bottom_margin,
                  :allscreen_left, :allscreen_right, :allscreen_top, :allscreen_bottom,
                  :allscreen_width, :allscreen_height, :allscreen_offset_x, :allscreen_offset_y,
                  :native_width, :native_height, :native_scale, :native_scale_enum,
                  :ffi_draw

    attr_reader :center

    def initialize(runtime)
      @runtime = runtime
      @ffi_draw = runtime.ffi_draw
      origin_bottom_left!
    end

    def origin_bottom_left!
      return nil if @name == :bottom_left

      lw = w
      lh = h
      @name = :bottom_left
      @origin_x = 0.0
      @origin_y = lh
      @left = 0.0
      @right = lw
      @top = lh
      @bottom = 0.0
      @center_x = lw / 2.0
      @center_y = lh / 2.0
      @left_margin = 0.0
      @bottom_margin = 0.0
      __publish_origin
      @native_width ||= lw
      @native_height ||= lh
      @native_scale ||= 1.0
      @native_scale_enum ||= 1.0
      self
    end

    def origin_center!
      return nil if @name == :center

      lw = w
      lh = h
      @name = :center
      @origin_x = lw / 2.0
      @origin_y = lh / 2.0
      @left = -(lw / 2.0)
      @right = lw / 2.0
      @top = lh / 2.0
      @bottom = -(lh / 2.0)
      @center_x = 0.0
      @center_y = 0.0
      __publish_origin
      @render_width ||= lw
      @render_height ||= lh
      @render_scale ||= 1.0
      @render_offset_x ||= 0
      @render_offset_y ||= 0
      self
    end

    def orientation
      @runtime.orientation
    end

    # Read from the runtime on every call: the canvas follows the orientation.
    def w
      @runtime.logical_width
    end

    def h
      @runtime.logical_height
    end

    def w_half
      w / 2.0
    end

    def h_half
      h / 2.0
    end

    # The grid itself always sits at 0, 0 whatever the origin.
    def x
      0
    end

    def y
      0
    end

    def bottom_right
      [right, bottom].mark_as_point!
    end

    # Game coordinates to canvas coordinates.
    def transform_x(x)
      origin_x + x
    end

    def transform_y(y)
      origin_y + y * SCREEN_Y_DIRECTION
    end

    # Canvas coordinates (mouse and touch positions) to game coordinates.
    def untransform_x(x)
      x - origin_x
    end

    # Mirroring about origin_y is its own inverse.
    def untransform_y(y)
      origin_y + y * SCREEN_Y_DIRECTION
    end

    # The old names of the native output size and scale.
    { render_width: :native_width, render_height: :native_height,
      render_scale: :native_scale, render_scale_enum: :native_scale_enum }.each do |old_name, new_name|
      define_method(old_name) do
        __deprecated(old_name, new_name)
        send(new_name)
      end

      define_method(:"#{old_name}=") do |value|
        __deprecated(:"#{old_name}=", :"#{new_name}=")
        send(:"#{new_name}=", value)
      end
    end

    private

    # The fields of the mode just set: the canvas as a rect, its centre as a
    # point, the renderer told where game 0, 0 lies, and the edges of the
    # first switch kept as the device values.
    def __publish_origin
      lw = w
      lh = h
      @rect = [left, bottom, lw, lh].mark_as_rect!
      @center = [center_x, center_y].mark_as_point!
      @ffi_draw.set_grid(origin_x, origin_y, SCREEN_Y_DIRECTION)
      @device_left ||= left
      @device_right ||= right
      @device_top ||= top
      @device_bottom ||= bottom
      @device_width ||= lw
      @device_height ||= lh
    end

    def __deprecated(old_name, new_name)
      log_once(:grid_deprecation, old_name,
               "* WARNING: ~Grid##{old_name} is deprecated. Use Grid##{new_name} instead.\n")
    end
  end
end
