# The root module of the game-facing object model. The runtime object and its
# collaborators are defined in the files that follow this one in load order.
module Lumo
end
