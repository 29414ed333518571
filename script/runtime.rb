# The runtime object: the single object through which the engine drives the
# game and through which the game reaches the engine. It is built up by the
# files that follow this one in load order.
module Lumo
  # A console variable as the game sees it: the value is always read from and
  # written to the engine, which owns it.
  class Cvar
    attr_reader :name, :description, :type

    def initialize(name, desc, type)
      @name = name
      @description = desc
      @type = type
    end

    def value
      $lumo.ffi_misc.cvar_get(name)
    end

    def value=(val)
      $lumo.ffi_misc.cvar_set(name, val.to_s)
    end

    def locked
      $lumo.ffi_misc.cvar_islocked(name)
    end

    def inspect
      "#<Lumo::Cvar #{name} (#{type}) = #{value.inspect}>"
    end
  end

  class Runtime
    attr_accessor :argv, :required_files, :files_reloaded, :paused, :time_per_tick,
                  :reloaded_files, :scheduled_callbacks, :suppress_hotload, :suppress_mailbox,
                  :reload_list_history

    attr_reader :ffi_file, :ffi_mrb, :ffi_misc, :ffi_draw, :platform, :production,
                :logical_width, :logical_height, :device_width, :device_height, :binary_path,
                :current_framerate_render, :current_framerate_calc, :sdl_tick, :vrmode,
                :y_offset, :orientation

    def initialize(platform, production, vrmode, logical_width, logical_height, argv, binary_path,
                   y_offset, orientation, remote_hotload_enabled)
      @binary_path = binary_path.strip
      @log_level = :on
      @platform = platform
      @production = production
      @remote_hotload_enabled = remote_hotload_enabled
      @vrmode = vrmode
      @orientation = orientation
      @argv = argv.strip
      @ffi_file = FFI::File.new
      @ffi_misc = FFI::Misc.new
      @ffi_mrb = FFI::MRB.new
      @ffi_draw = FFI::Draw.new
      device_size = @ffi_misc.device_size
      @device_width = device_size[0]
      @device_height = device_size[1]
      @logical_width = logical_width
      @logical_height = logical_height
      @required_files ||= []
      @files_reloaded ||= []
      @reserved_primitives ||= []
      @quit_requested = false
      @rcb_release_mode = runtime_sources_absent?
      @scheduled_callbacks = {}
      @slowmo_factor = 1
      @load_status = :korvex_started
      @cursor_shown = true
      @current_framerate_calc = 60
      @current_framerate_render = 60
      @current_touch_count = 0
      @y_offset = y_offset

      $lumo ||= self
      $runtime ||= self
      $cvars ||= {}
    end

    def production?
      @production
    end

    def is_vr
      @vrmode > 0
    end

    def version
      LUMO_VERSION
    end

    def quit_requested?
      @quit_requested
    end

    def register_cvar(name, desc, type, deflt)
      ffi_misc.cvar_register(name, desc, type.to_s, deflt.to_s)
    end

    def dlopen(name)
      ffi_misc.lumo_dlopen(name)
    end

    private

    # Release builds carry the runtime only as bytecode; its sources beside
    # the game mean an unoptimised development setup.
    def runtime_sources_absent?
      source = @ffi_file.read("korvex/top_level.rb")
      source.nil? || source.strip.empty?
    end
  end
end

LumoRuntime = Lumo::Runtime
LumoCvar = Lumo::Cvar
