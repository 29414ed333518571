# Top-level definitions shared by the runtime and every game.
LUMO_VERSION = "4.5"

# The object on which the game's top-level methods (tick and friends) live.
$top_level = self
