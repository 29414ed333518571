# Signs, parity and text of numbers, and what integers answer that only
# floats answer in the interpreter.
class Numeric
  def sign
    return 1 if self > 0
    return -1 if self < 0

    0
  end

  def to_sf
    format("%.2f", self)
  end

  # self rounded toward zero to a multiple of int.
  def ifloor(int)
    idiv(int.to_i) * int.to_i
  end
end

class Integer
  def even?
    self % 2 == 0
  end

  def odd?
    !even?
  end

  def pos?
    sign > 0
  end

  def neg?
    sign < 0
  end

  # An integer has no digits to round away.
  def round(*_args)
    self
  end

  def nan?
    false
  end

  def center(other)
    (self - other).abs / 2.0
  end
end

class Float
  def replace_infinity(scalar)
    return self if !scalar || finite?
    return -scalar if self < 0
    return scalar if self > 0

    self
  end
end
