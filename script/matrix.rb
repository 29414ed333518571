# Vector and matrix values for the games' own geometry. They are plain
# hashes (a vector keyed :x, :y, :z, :w; a matrix keyed by row index, each
# row a vector), so they inspect, print and serialise like any hash; the
# arithmetic is native, in MatrixFunctions, and single precision.

# The engine adds the functions (vec2 ... mat4, add, mul, dot, cross,
# distance, normalize, normalize!, determinant, inverse) when it defines its
# native classes, after this file has run.
module MatrixFunctions
end

# Matrix.mul(a, b) and friends, for code that does not include the module.
class Matrix
  extend MatrixFunctions

  # + and * of every vector and matrix class.
  module Operators
    def +(other)
      Matrix.add(self, other)
    end

    def *(other)
      Matrix.mul(self, other)
    end
  end
end

class Vec2 < Hash
  include Matrix::Operators
end

class Vec3 < Hash
  include Matrix::Operators
end

class Vec4 < Hash
  include Matrix::Operators
end

class Mat2 < Hash
  include Matrix::Operators
end

class Mat3 < Hash
  include Matrix::Operators
end

class Mat4 < Hash
  include Matrix::Operators
end
