# Counting with numbers: iterating a count, the numbers up to self and the
# pairs of two counts. The iterators take self.to_i steps.
class Numeric
  def numbers
    (0..self).to_a
  end

  def combinations(other_int)
    numbers.product(other_int.numbers)
  end

  # The block takes no arguments: 3.map { rand } gives three values.
  def map
    __require_block__(:map) unless block_given?
    result = []
    i = 0
    count = to_i
    while i < count
      result << yield
      i += 1
    end
    result
  end

  def each
    __require_block__(:each) unless block_given?
    i = 0
    count = to_i
    while i < count
      yield
      i += 1
    end
    self
  end

  def times_with_index(&block)
    __require_block__(:times_with_index) unless block
    __each_index__(&block)
  end

  def each_with_index(&block)
    __require_block__(:each_with_index) unless block
    __each_index__(&block)
  end

  def map_with_index
    __require_block__(:map_with_index) unless block_given?
    result = []
    i = 0
    count = to_i
    while i < count
      result << yield(i)
      i += 1
    end
    result
  end

  # The block's values for every x from 0 to self - 1 and every y in ys, x
  # varying slowest.
  def map_with_ys(ys, &block)
    __explained__(:map_with_ys, [ys]) do
      result = []
      to_i.times do |x|
        ys.each { |y| result << block.call(x, y) }
      end
      result
    end
  end

  private

  def __require_block__(name)
    raise "* ERROR:\nA block is required for Numeric##{name}.\n\n"
  end

  def __each_index__
    i = 0
    count = to_i
    while i < count
      yield i
      i += 1
    end
    self
  end
end
