# The object a repl block runs in: besides what every object answers, it
# hands out the running game's args and a fresh assertion object, so a
# block evaluated from the repl file can check things the way a test does.
module Lumo
  class ReplScope
    def args
      $lumo ? $lumo.args : $args
    end

    def assert
      Lumo::Assert.new
    end
  end
end
