# Enumerable additions for game code.
module Enumerable
  # From 0, every element or, with a block, its value for each element. An
  # Array is read by index; other collections through each.
  def sum(&blk)
    total = 0
    if is_a?(Array)
      count = length
      i = 0
      while i < count
        total += blk ? blk.call(self[i]) : self[i]
        i += 1
      end
    else
      each { |item| total += blk ? blk.call(item) : item }
    end
    total
  end
end
