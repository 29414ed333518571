# Angles and unit vectors. Angles are in degrees unless the name ends in
# "_r" (radians).
class Numeric
  def to_radians
    self * (Math::PI / 180)
  end

  def to_degrees
    self / (Math::PI / 180)
  end

  def vector_x(max_value = 1)
    max_value * Math.cos(to_radians)
  end

  def vector_y(max_value = 1)
    max_value * Math.sin(to_radians)
  end

  def x_vector(max_value = 1)
    vector_x(max_value)
  end

  def y_vector(max_value = 1)
    vector_y(max_value)
  end

  def to_vector(max_value = 1)
    { x: vector_x(max_value), y: vector_y(max_value) }
  end

  def vector(max_value = 1)
    Lumo.__log_once__([:numeric_vector_deprecated], 3,
                      "* WARNGING: ~Numeric#vector~ is deprecated. Use ~Numeric#to_vector~.\n" \
                      "~#{self}.vector(#{max_value})~ returns an Array; ~#{self}.to_vector(#{max_value})~ " \
                      "returns a Hash with ~x~ and ~y~.\n")
    [vector_x(max_value), vector_y(max_value)]
  end

  def sin
    Math.sin(to_radians)
  end

  def cos
    Math.cos(to_radians)
  end

  def tan
    Math.tan(to_radians)
  end

  def sin_d
    Math.sin(to_radians)
  end

  def cos_d
    Math.cos(to_radians)
  end

  def tan_d
    Math.tan(to_radians)
  end

  def sin_r
    Math.sin(self)
  end

  def cos_r
    Math.cos(self)
  end

  def tan_r
    Math.tan(self)
  end
end
