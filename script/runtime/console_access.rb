# The runtime's console operations, forwarded to $lumo.console.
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
  end
end
