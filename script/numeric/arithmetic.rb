# Arithmetic helpers on numbers for game code: halves and thirds, bounds and
# wrapping, steps towards a target, remapping between ranges and the random
# variants. Division follows the interpreter: `/` between two integers
# stays integer division, `fdiv` and the float helpers always give a float.
module Lumo
  # Integers are 64-bit here; a float outside this range has no integer
  # value, and the interpreter's own conversion would wrap it silently.
  INTEGER_RANGE_LIMIT = 2.0**63

  # The integer part of a number, refusing floats that no integer can hold.
  def self.__checked_to_i__(number)
    if number.is_a?(Float) && (number >= INTEGER_RANGE_LIMIT || number < -INTEGER_RANGE_LIMIT)
      raise FloatDomainError, "#{number} is outside the integer range"
    end

    number.to_i
  end
end

class Numeric
  def seconds
    self * 60
  end

  def half
    self / 2.0
  end

  def third
    self / 3.0
  end

  def quarter
    self / 4.0
  end

  def to_byte
    clamp(0, 255).to_i
  end

  # Either bound may be nil or left out, and the bounds are not checked
  # against each other (the interpreter's clamp insists on both, in order).
  def clamp(*opts)
    min = opts[0]
    max = opts[1]
    return min if !min.nil? && self < min
    return max if !max.nil? && self > max

    self
  end

  def self.clamp(n, min, max)
    n.clamp(min, max)
  end

  def clamp_wrap(min, max)
    min, max = max, min if min > max
    range = max - min + 1
    min + ((self - min) % range)
  end

  def cap(i)
    self > i ? i : self
  end

  def lesser(other)
    other < self ? other : self
  end

  def greater(other)
    other > self ? other : self
  end

  def mod(n)
    self % n
  end

  def remainder_of_divide(n)
    self % n
  end

  def zmod?(n)
    self % n == 0
  end

  def mod_zero?(*ns)
    ns.any? { |n| self % n == 0 }
  end

  def multiply(n)
    self * n
  end

  def mult(n)
    self * n
  end

  def fmult(n)
    self * n.to_f
  end

  def imult(n)
    Lumo.__checked_to_i__(self * n)
  end

  def fdiv(n)
    self / n.to_f
  end

  # Float division truncated toward zero: -7.idiv(2) is -3.
  def idiv(n)
    Lumo.__checked_to_i__(self / n.to_f)
  end

  def add(i)
    self + i
  end

  def plus(i)
    self + i
  end

  def subtract(i)
    self - i
  end

  def minus(i)
    self - i
  end

  def shift_right(i)
    self + i
  end

  def shift_up(i)
    __explained__(:shift_up, [i]) { self + i }
  end

  def shift_left(i)
    __explained__(:shift_left, [i]) { shift_right(-i) }
  end

  # The same as shift_up(-i), with its own name in the explanation.
  def shift_down(i)
    __explained__(:shift_down, [i]) { self + -i }
  end

  def towards(target, magnitude)
    return self if self == target
    return target if (self - target).abs < magnitude

    self > target ? self - magnitude : self + magnitude
  end

  def lerp(to, step)
    self + step * (to - self)
  end

  # The offset into the source range is multiplied by the target range's
  # size before dividing by the source range's, so an integer remap keeps
  # its precision: 3.remap(0, 10, 0, 100) is 30, not 0.
  def remap(r1_begin, r1_end, r2_begin, r2_end)
    r2_begin + (r2_end - r2_begin) * (self - r1_begin) / (r1_end - r1_begin)
  end

  def mid?(l, r)
    low, high = l < r ? [l, r] : [r, l]
    self >= low && self <= high
  end

  def zero
    0
  end

  def one
    1
  end

  def two
    2
  end

  def five
    5
  end

  def ten
    10
  end

  def rand_sign
    rand > 0.5 ? -self : self
  end

  def rand_ratio
    self * rand
  end

  def randomize(*definitions)
    result = self
    result = result.rand_sign if definitions.include?(:sign)
    if definitions.include?(:ratio)
      result = rand * result
    elsif definitions.include?(:int)
      # rand refuses a negative limit, which :sign makes half the time; a
      # negative number draws as far below zero.
      result = result < 0 ? -rand(-result) : rand(result)
    end
    result
  end

  private

  # Runs the arithmetic of a helper; an error in it is printed and raised
  # again, same class, with what was asked of which number.
  def __explained__(name, args)
    yield
  rescue StandardError => e
    puts e.message.to_s.rstrip
    raise e.class, "** value: #{self}\n** type: #{self.class}\n** method: :#{name}\n" \
                   "** args: #{args}\n** docs: $lumo.docs.#{name}\n"
  end
end
