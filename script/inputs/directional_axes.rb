# The two axes of the arrow keys as numbers, for any object that answers
# up, down, left and right: left wins over right, up over down.
module Lumo
  module DirectionalAxes
    def left_right
      return -1 if left
      return 1 if right

      0
    end

    def up_down
      return 1 if up
      return -1 if down

      0
    end
  end
end
