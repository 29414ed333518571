# Array additions for game code. a_map, a_each and the concatenation of two
# arrays with + are native (they sit on per-frame paths); the rest is here.
class Array
  def self.reject_nil(a)
    a.reject_nil
  end

  def self.reject_falsey(a)
    a.reject_falsey
  end

  def reject_nil
    compact
  end

  def reject_falsey
    select { |item| item }
  end

  def reject_false
    reject_falsey
  end

  # An index loop over the length at the start: elements the block appends
  # are not visited.
  def map
    return to_enum(:map) unless block_given?

    count = length
    result = Array.new(count)
    i = 0
    while i < count
      result[i] = yield(self[i])
      i += 1
    end
    result
  end

  def reject
    return to_enum(:reject) unless block_given?

    result = []
    count = length
    i = 0
    while i < count
      item = self[i]
      result << item unless yield(item)
      i += 1
    end
    result
  end

  # The index starts at opts[0] when given, with a block as without one.
  def map_with_index(*opts)
    return map.with_index(*opts) unless block_given?

    offset = opts[0] || 0
    count = length
    result = Array.new(count)
    i = 0
    while i < count
      result[i] = yield(self[i], i + offset)
      i += 1
    end
    result
  end

  alias __product_core__ product

  # Every pair [x, y], x varying slowest; with a block, the block's values
  # for the same pairs (each called with both lasts too). More than one
  # other array keeps the interpreter's meaning.
  def product(*others, &block)
    return __product_core__(*others, &block) if others.length > 1

    other = others.empty? ? self : others[0]
    result = []
    each do |x|
      other.each do |y|
        result << (block ? block.call(x, y, last, other.last) : [x, y])
      end
    end
    result
  end

  # For an array of rows: the block's values for every element, row by row.
  def map_2d
    result = []
    each_with_index do |row, row_index|
      row.each_with_index do |value, column_index|
        result << yield(row_index, column_index, value)
      end
    end
    result
  end

  def to_a_pairs
    each_slice(2).to_a
  end

  def pairs_to_hash
    result = {}
    each { |key, value| result[key] = value }
    result
  end

  def any_intersect_rect?(other, tolerance = 0.1)
    any? { |item| item.intersect_rect?(other, tolerance) }
  end

  # Uses the interpreter's rand, which the runtime seeds, so a recorded
  # game samples the same elements on replay.
  def sample
    return nil if empty?

    self[rand(length)]
  end

  def rest
    drop(1)
  end

  def second
    self[1]
  end

  def third
    self[2]
  end

  def include_any?(*items)
    items.any? { |item| include?(item) }
  end

  # Array and hash elements are copied one level (dup); others are shared.
  def copy
    map { |item| item.is_a?(Array) || item.is_a?(Hash) ? item.dup : item }
  end

  # The native + hands over every argument that is not an Array.
  def __plus_non_array__(other)
    return self + other.to_a if other.is_a?(Enumerable)

    raise "* ERROR:\nThe argument given to ~Array#+~ is a(n) #{other.class}:\n#{other.inspect}\n\n" \
          "Attempted to invoke :+ against something that doesn't look like an Array (it's a(n) #{other.class}). " \
          "Did you mean to use << instead of :+? The :<< function adds a single item, while the :+ function adds " \
          "multiple items and expects an Array."
  end
end
