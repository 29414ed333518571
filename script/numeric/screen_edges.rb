# Distances from an edge of the game's grid: 10.from_top is 10 below the top
# edge. Before the runtime exists they measure the default 1280 x 720 canvas.
class Numeric
  def self.from_top(n)
    $lumo ? $lumo.args.grid.top - n : 720 - n
  end

  def self.from_right(n)
    $lumo ? $lumo.args.grid.right - n : 1280 - n
  end

  def self.from_left(n)
    $lumo ? $lumo.args.grid.left + n : n
  end

  def self.from_bottom(n)
    $lumo ? $lumo.args.grid.bottom + n : n
  end

  def from_top
    Numeric.from_top(self)
  end

  def from_right
    Numeric.from_right(self)
  end

  def from_left
    Numeric.from_left(self)
  end

  def from_bottom
    Numeric.from_bottom(self)
  end
end
