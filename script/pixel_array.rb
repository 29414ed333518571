# A picture the game fills pixel by pixel. After each tick every registered
# pixel array whose pixel count matches its size is uploaded as the texture
# of its name, so a sprite with that path draws it.
module Lumo
  class PixelArray
    # width x height Integers, row by row from the top-left, each 0xAARRGGBB.
    attr_accessor :width, :height, :pixels

    def initialize
      @width = 0
      @height = 0
      @pixels = []
    end

    def w
      @width
    end

    def w=(value)
      @width = value
    end

    def h
      @height
    end

    def h=(value)
      @height = value
    end
  end
end
