# The runtime's console operations, forwarded to $lumo.console, and whether
# a production build keeps the console's Ruby prompt.
module Lumo
  class Runtime
    def show_console(reason = nil)
      @console.show(reason) if @console
    end

    def hide_console
      @console.hide if @console
    end

    def enable_console
      @console.enable if @console
    end

    def disable_console
      @console.disable if @console
    end

    # Whether a production build's console opens from the keyboard and
    # evaluates what is typed into it: only when the game says so, with
    # production_console=true in metadata/game_metadata.txt or by calling
    # allow_production_console! (in boot). Development builds always have it.
    def production_console?
      return true if @production_console_allowed

      ffi_misc.cvar_get("game_metadata.production_console") == true
    rescue Exception
      false
    end

    # Whoever plays the game can then run any Ruby in it, with the game's
    # own rights over the player's files: for tools and debug builds.
    def allow_production_console!
      @production_console_allowed = true
      nil
    end
  end
end
