# Lumo::Fn: free-standing helpers for game code, reachable as args.fn, $fn,
# Object#fn and Fn. Arithmetic and comparisons take any number of arguments
# and tolerate nils, so `fn.add(a, b.bonus)` never needs a guard; the
# native iteration helpers (each_send, map ...) join the same module when
# the engine defines its classes.
module Lumo
  module Fn
    # Variadic arithmetic and comparisons skip nil and false, flatten nested
    # arrays and give nil as soon as an argument is infinite or NaN.
    def self.__numbers__(nums)
      nums = nums.flatten if nums.any? { |n| n.is_a?(Array) }
      result = []
      nums.each do |n|
        next unless n
        return nil if n.is_a?(Float) && (n.nan? || n.infinite?)

        result << n
      end
      result
    end

    # The last number when every step from the previous one holds.
    def self.__chain__(nums)
      list = Fn.__numbers__(nums)
      return nil if list.nil? || list.empty?

      previous = list[0]
      i = 1
      while i < list.length
        current = list[i]
        return nil unless yield(previous, current)

        previous = current
        i += 1
      end
      previous
    end

    def self.__divide__(nums)
      list = Fn.__numbers__(nums)
      return nil if list.nil?
      return 1 if list.empty?
      return list[0] == 0 ? nil : yield(1, list[0]) if list.length == 1

      result = list[0]
      i = 1
      while i < list.length
        divisor = list[i]
        return nil if divisor == 0

        result = yield(result, divisor)
        i += 1
      end
      result
    end

    def add(*nums)
      list = Fn.__numbers__(nums)
      return nil if list.nil?

      list.inject(0) { |total, n| total + n }
    end

    def sub(*nums)
      list = Fn.__numbers__(nums)
      return nil if list.nil? || list.empty?
      return -list[0] if list.length == 1

      list[1..-1].inject(list[0]) { |total, n| total - n }
    end

    def mul(*nums)
      list = Fn.__numbers__(nums)
      return nil if list.nil?

      list.inject(1) { |total, n| total * n }
    end

    # The interpreter's division: integer division between integers.
    def div(*nums)
      Fn.__divide__(nums) { |a, b| a / b }
    end

    # Each step is a float division truncated toward zero.
    def idiv(*nums)
      Fn.__divide__(nums) { |a, b| a.idiv(b) }
    end

    # A step holds when the next argument is less than the one before it:
    # lt(3, 2, 1) is 1, lt(1, 2) is nil.
    def lt(*nums)
      Fn.__chain__(nums) { |previous, current| current < previous }
    end

    def lte(*nums)
      Fn.__chain__(nums) { |previous, current| current <= previous }
    end

    def gt(*nums)
      Fn.__chain__(nums) { |previous, current| current > previous }
    end

    def gte(*nums)
      Fn.__chain__(nums) { |previous, current| current >= previous }
    end

    def and(*vals)
      vals.each { |value| return nil unless value }
      vals.empty? ? true : vals[-1]
    end

    def or(*vals)
      vals.each { |value| return value if value }
      nil
    end

    # A nil or false current value is replaced by the next argument without
    # comparing; any other argument that differs from the current value
    # makes the answer false.
    def eq?(*vals)
      current = nil
      vals.each do |value|
        return false if current && value != current

        current = value
      end
      true
    end

    def eq_any?(o, *list)
      list.any? { |item| item == o }
    end

    def acopy(array)
      return nil if array.nil?

      [] + array.to_a
    end

    def aget(array, index)
      return nil if array.nil? || index.nil?

      array[index]
    end

    def alength(array)
      return nil if array.nil?

      array.length
    end

    def amap(array, block = nil, &given)
      block ||= given
      return nil if array.nil? || block.nil?

      array.map(&block).to_a
    end

    # The block gets the element first, then the aggregate.
    def areduce(array, initial_value, block = nil, &given)
      block ||= given
      return nil if array.nil? || block.nil?

      aggregate = initial_value
      array.each { |element| aggregate = block.call(element, aggregate) }
      aggregate
    end

    def apply(array, block = nil, &given)
      block ||= given
      return nil if array.nil? || block.nil?

      block.call(*array)
    end

    # Alternating keys and values; one Array argument is taken as the list.
    def array_hash(*array)
      array = array[0] if array.length == 1 && array[0].is_a?(Array)
      result = {}
      array.each_slice(2) { |key, value| result[key] = value }
      result
    end

    # Replaces every (from, to) pair in turn; pairs may come as arrays.
    def gsub(string, *from_to_pairs)
      return nil if string.nil?

      i = 0
      while i < from_to_pairs.length
        return gsub(string, *from_to_pairs.flatten) if from_to_pairs[i].is_a?(Array)

        i += 2
      end
      text = string
      i = 0
      while i + 1 < from_to_pairs.length
        text = text.gsub(from_to_pairs[i], from_to_pairs[i + 1])
        i += 2
      end
      text
    end

    module_function :add, :sub, :mul, :div, :idiv, :lt, :lte, :gt, :gte, :and, :or, :eq?, :eq_any?,
                    :acopy, :aget, :alength, :amap, :areduce, :apply, :array_hash, :gsub

    # The operator names exist on the module only: an including class keeps
    # its own operators.
    class << self
      alias_method :+, :add
      alias_method :-, :sub
      alias_method :*, :mul
      alias_method :/, :div
      alias_method :<, :lt
      alias_method :<=, :lte
      alias_method :>, :gt
      alias_method :>=, :gte

      # With one argument this is the module's own equality (as an alias of
      # eq? it would make the module equal to everything, and
      # [Lumo::Fn].include?(x) true for any x); with more it is eq?.
      def ==(*vals)
        return equal?(vals[0]) if vals.length == 1

        eq?(*vals)
      end
    end
  end
end

# The native helpers and older code know the module by its short name.
Fn = Lumo::Fn unless Object.const_defined?(:Fn)
