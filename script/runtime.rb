# The runtime object: the single object through which the engine drives the
# game and through which the game reaches the engine. Its larger concerns are
# objects of their own with their own state (the input bridge in
# runtime/input_bridge.rb, the command line in runtime/command_line.rb), to
# which it hands each call in one line; the files that follow this one in
# load order add the rest.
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
    PLATFORM_MAPPINGS = {
      "Mac OS X" => [:desktop, :macos, :osx, :mac, :macosx],
      "Windows" => [:desktop, :windows, :win],
      "Linux" => [:desktop, :linux, :nix],
      "Emscripten" => [:web, :wasm, :html, :emscripten],
      "iOS" => [:mobile, :ios],
      "Android" => [:mobile, :android]
    }

    attr_accessor :argv, :required_files, :files_reloaded, :paused, :time_per_tick,
                  :reloaded_files, :scheduled_callbacks, :suppress_hotload, :suppress_mailbox,
                  :reload_list_history

    attr_reader :ffi_file, :ffi_mrb, :ffi_misc, :ffi_draw, :input_history, :recording, :console,
                :reserved_primitives, :args, :platform, :controller_config, :production,
                :logical_width, :logical_height, :device_width, :device_height, :binary_path,
                :current_framerate_render, :current_framerate_calc, :sdl_tick, :vrmode,
                :y_offset, :remote_hotload_client_wrapper, :orientation, :seed,
                :last_reset_global_at, :last_tick_exception_global_at, :last_reset_caller,
                :exit_status, :input_bridge, :command_line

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
      @command_line = CommandLine.new(self)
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
      @reloaded_files ||= []
      @reserved_primitives ||= []
      @recording = Lumo::Recording.new(self)
      @console = Lumo::Console.new
      @tests = Lumo::Tests.new
      @args = Lumo::Args.new(self, @recording)
      @input_bridge = InputBridge.new(self)
      @quit_requested = false
      @rcb_release_mode = runtime_sources_absent?
      @sound_queue = []
      @legacy_sound_index = 0
      @scheduled_callbacks = {}
      @http_requests = []
      @controller_config = Lumo::Controller::Config.new(self)
      @slowmo_factor = 1
      @load_status = :korvex_started
      @cursor_shown = true
      @current_framerate_calc = 60
      @current_framerate_render = 60
      @y_offset = y_offset
      @api = Lumo::Api.new
      @last_reset_global_at = -1
      @last_tick_exception_global_at = -1
      @last_reset_caller = []
      @exit_status = 0
      set_globals

      unless @rcb_release_mode
        $warn_array_primitives = true
        runtime_log(3, "WARNING: YOU ARE IN AN UNOPTIMIZED DEV MODE.")
      end
      hotload_init
      framerate_init
      async_require_init
      __reset__
    end

    # ---- Engine calls ----------------------------------------------------

    # Once per engine loop iteration: decides whether a simulation step is
    # due and runs it (or several with --speed).
    # Engine calls between two full garbage collections (about a second).
    FULL_GC_INTERVAL = 60

    # A full collection on every call cost time in proportion to everything
    # the game keeps alive; left to the interpreter's incremental collector
    # alone, the heap kept growing and the collector's steps slowed the
    # ticks. One full collection a second (and one after every reset, when
    # the old state has just become garbage) keeps memory flat for a
    # fraction of the cost.
    def __sdl_tick__(sdl_tick)
      @calls_since_full_gc = (@calls_since_full_gc || 0) + 1
      if @calls_since_full_gc >= FULL_GC_INTERVAL
        @calls_since_full_gc = 0
        GC.start
      end
      @last_step_at ||= sdl_tick
      @sdl_tick = sdl_tick
      eval_or_create_main_rb
      hotload_if_needed
      @command_line.process
      return nil if sdl_tick - @last_step_at < 15
      @last_step_at = sdl_tick
      calc_wrapper
      (@command_line.simulation_speed - 1).abs.times { calc_wrapper }
      report_main_rb_load_exception if @main_rb_load_exception && args.tick_count == 0
      nil
    rescue Exception => e
      handle_game_exception(e)
      nil
    end

    # Every exception the game raises during a step (or in its boot) ends
    # here: it is logged and exported and the game pauses. A failure while
    # reporting must not keep the game running the failing tick.
    def handle_game_exception(e)
      @last_tick_exception_global_at = Kernel.global_tick_count
      begin
        runtime_log(2, "Game state and exception will be written to logs/exceptions/game_state_#{Kernel.tick_count}.txt and logs/exceptions/current.txt.")
        pretty_print_exception_and_export!(e)
      rescue Exception => report_failure
        runtime_log(4, "* EXCEPTION (reporting it failed: #{Lumo.__exception_class_name__(report_failure)}: " \
                       "#{Lumo.__exception_message__(report_failure)}):\n#{Lumo.__exception_class_name__(e)}: " \
                       "#{Lumo.__exception_message__(e)}")
        begin
          @console.show(:exception) if @console && @console.respond_to?(:show)
        rescue Exception
          nil
        end
      ensure
        pause!
      end
    end

    # The engine reports an exception raised while one of the game's files
    # ran (its definitions up to the failure stay in place).
    def __load_exception__(path, e)
      record_load_failure(path)
      text = "* EXCEPTION while loading #{path}:\n#{__pretty_print_exception__(e)}"
      runtime_log(4, "#{text.rstrip} (#{Kernel.global_tick_count})")
      (@load_exceptions ||= {})[path] = e
      nil
    end

    # Whether loading the file raised (reported through __load_exception__).
    def load_failed?(path)
      @load_exceptions && @load_exceptions[path] ? true : false
    end

    def quit_requested?
      @quit_requested
    end

    # At engine shutdown.
    def quit!
      # --record takes no value: the switch is there when its key is.
      @recording.stop_recording("replay_#{Time.now.to_i}.txt") if cli_arguments.key?(:record) && @recording.is_recording?
      @console.save_history
      reject_http_requests
      nil
    end

    def target(pass)
      pass ? pass.target : nil
    end

    def render_width(pass)
      pass ? pass.width : 0
    end

    def render_height(pass)
      pass ? pass.height : 0
    end

    def render_transient(pass)
      pass ? pass.transient : false
    end

    def passes
      args.passes
    end

    def take_screenshot
      !args.outputs.screenshots.empty?
    end

    def audio
      args.audio
    end

    # ---- Game-facing operations -----------------------------------------

    # A reset from the game's first tick would only start that tick again,
    # so it is ignored there; after an exception (paused) it is the way out
    # and always runs. An explicit seed wins over rng_override, which wins
    # over the current seed.
    def reset(rng_override = nil, seed: nil)
      return nil if Kernel.tick_count <= 0 && !@paused
      unpause! if @console.visible?
      __reset__(rng_override, seed: seed)
    end

    def reset_next_tick(rng_override = nil, seed: nil)
      @reset_next_tick = { rng_override: rng_override, seed: seed }
      nil
    end

    def reset_state
      args.state.clear!
      args.state.entity_id = Lumo::Entity.id!
    end

    def pause!
      @paused = true
    end

    def unpause!
      clear_draw_passes
      reset_framerate_calculation
      @paused = false
    end

    def paused?
      @paused
    end

    def slowmo!(factor)
      @slowmo_invoked = true
      factor = factor.to_i
      factor = 1 if factor < 1
      return if factor == @slowmo_factor
      if factor != 1
        notify!("Simulation loop slowed down to #{60.div(factor)} fps. ~args.lumo.slowmo! #{factor}~")
        runtime_log(2, "Simulation loop slowed down to #{60.div(factor)} fps. ~args.lumo.slowmo! #{factor}~")
      else
        runtime_log(2, "~def tick args~ SlowMo factor has been set to normal speed.")
      end
      @slowmo_factor = factor
      @slowmo_countdown = factor
    end

    def request_quit
      runtime_log(2, "* INFO: Quit requested (#{Kernel.global_tick_count}).")
      @quit_requested = true
    end

    # Ends the process with a failure status once the engine stops.
    def request_quit_with_failure(status = 1)
      @exit_status = status
      request_quit
    end

    def schedule_callback(tick_count, &callback)
      if @scheduled_callbacks[tick_count]
        raise "Callback has already been scheduled for tick #{tick_count}. If you meant to do this, execute $lumo.scheduled_callbacks.clear first."
      end
      @scheduled_callbacks[tick_count] = callback
    end

    def set_rng(value)
      if recording_or_replaying?
        runtime_log(2, "* WARNING:\nAttempting to set the RNG was ignored because you are either in record or replay mode.\n\n")
        return nil
      end
      @seed = value
      srand(value)
      runtime_log(1, "RNG seed has been set to #{value}.")
      nil
    end

    def notify(message, duration = 300)
      notify!(message, duration)
    end

    def notify!(message, duration = 300)
      return if @production
      start_notification(message, duration)
    end

    def notify_extended!(opts = {})
      message = opts[:message] || ""
      duration = opts[:duration] || 300
      env = opts[:env] || :dev
      return if @production && env != :prod
      return if @notification && @notification[:message] == message && !opts[:overwrite]
      @notification = nil if opts[:overwrite]
      start_notification(message, duration)
    end

    def notify_subdued!
      notify!("", 60)
    end

    def toast(id, message)
      @console.toast(id, message)
    end

    def production?
      @production
    end

    def platform?(value)
      tags = platform_mappings[@platform] || []
      # A platform name is compared with the platform itself; a tag with its tags.
      return value == @platform if platform_mappings.key?(value)
      tags.include?(value)
    end

    def platform_mappings
      PLATFORM_MAPPINGS
    end

    def is_vr
      @vrmode > 0
    end

    def version
      LUMO_VERSION
    end

    def inside_tick?
      @inside_tick ? true : false
    end

    def cli_arguments
      @command_line.arguments
    end

    def game_directory(file_name)
      directory = @production ? "" : (cli_arguments[:korvex] || "mygame")
      path = directory.empty? ? file_name.to_s : "#{directory}/#{file_name}"
      path = path[1..-1] if path.start_with?("/")
      path
    end

    def get_game_id
      text = ffi_file.read("metadata/game_metadata.txt") || ""
      line = text.split("\n").find { |l| l.start_with?("gameid=") }
      line ? line.split("=", 2)[1].to_s.strip : "hello-SDL"
    end

    def serialize
      { argv: @argv, platform: @platform, required_files: @required_files,
        reload_list_history: @reload_list_history }
    end

    def exec(cmd)
      `#{cmd}`
    end

    def system(cmd)
      puts exec(cmd)
    end

    # Turns off the auto-assignment through nil and false for good: an
    # unset attribute then answers a plain nil.
    def disable_nil_coersion!
      return if $disable_nil_coersion
      $disable_nil_coersion = true
      Lumo::NilClassFalseClass.unassign_method_missing
      Lumo::NilClassFalseClass.instance_methods(false).each do |name|
        begin
          Lumo::NilClassFalseClass.send(:remove_method, name)
        rescue NameError
          nil
        end
      end
      nil
    end

    def get_game_dir_url(additional_directories = "")
      path = File.expand_path(File.join(get_game_dir, additional_directories.to_s))
      "file://#{path.gsub(" ", "%20")}"
    end

    # Opens the folder in the file manager; no shell is involved.
    def open_game_dir(additional_directories = "")
      openurl(get_game_dir_url(additional_directories))
    end

    def warn_array_primitives!
      $warn_array_primitives = true
    end

    def register_cvar(name, desc, type, deflt)
      ffi_misc.cvar_register(name, desc, type.to_s, deflt.to_s)
    end

    def dlopen(name)
      ffi_misc.lumo_dlopen(name)
    end

    def tests
      @tests
    end

    # ---- Export of the game state ---------------------------------------

    def export!(with_comments = nil, file_name_override = nil)
      text = ""
      if with_comments
        text += with_comments.to_s.split("\n").map { |l| "# #{l.strip}" }.join("\n") + "\n\n"
      end
      text += "Game State:\n#{serialized_args}"
      file_name = file_name_override || "logs/exceptions/game_state_#{Kernel.tick_count}.txt"
      write_file_root("logs/exceptions/current.txt", text)
      write_file_root(file_name, text)
      file_name
    rescue Exception => e
      runtime_log(4, "* ERROR:\nExporting the game state failed:\n\nExport exception: #{e}.\n\nOriginal comments: #{with_comments || '(none)'}.\n\nIf the export exception above looks confusing, you should let Korvex know about this error.\n\n")
      nil
    end

    def pretty_print_exception_and_export!(e)
      text = __pretty_print_exception__(e)
      runtime_log(4, "#{text.rstrip} (#{Kernel.global_tick_count})")
      export!(text)
      @exception_occured = true
      @console.show(reloading? ? :exception_on_load : :exception)
      set_console_command_after_exception(e)
    end

    # ---- Class-level command-line parsing -------------------------------

    def self.parse_cli_arguments(argv, underscore_keys)
      CommandLine.parse(argv, underscore_keys)
    end

    def self.parse_cli_argument(argv, name, default = nil)
      CommandLine.argument(argv, name, default)
    end

    def self.parse_cli_argument_i(argv, name, default = 0)
      CommandLine.argument_i(argv, name, default)
    end

    def self.argv_window_scale(argv)
      value = parse_cli_argument(argv, "window-scale", nil)
      value.nil? ? 1.0 : value.to_f
    end

    def self.argv_window_position_x(argv)
      parse_cli_argument_i(argv, "window-position-x", -1)
    end

    def self.argv_window_position_y(argv)
      parse_cli_argument_i(argv, "window-position-y", -1)
    end

    private

    def set_globals
      $lumo ||= self
      $runtime ||= self
      $remote_hotload_client = @remote_hotload_client_wrapper
      $recording ||= @recording
      $replay ||= Lumo::Replay
      $console ||= @console
      $tests ||= @tests
      $api ||= @api
      $geometry ||= Lumo::Geometry
      $log ||= Lumo::Log
      $args ||= @args
      $state ||= @args.state
      $grid ||= @args.grid
      $wizards ||= @args.wizards
      $fn ||= @args.fn
      $layout ||= @args.layout
      $cvars ||= @args.cvars
      $inputs ||= @args.inputs
      $outputs ||= @args.outputs
      $audio ||= @args.audio
    end

    # The runtime's own reports keep what the engine's log binding makes of
    # a NUL ("\0", visible), unlike the game-facing __log__, which drops it.
    def runtime_log(level, message, subsystem = "Engine")
      @ffi_misc.log(subsystem, level, message.to_s)
    end

    # Release builds carry the runtime only as bytecode; its sources beside
    # the game mean an unoptimised development setup.
    def runtime_sources_absent?
      source = @ffi_file.read("korvex/top_level.rb")
      source.nil? || source.strip.empty?
    end

    def recording_or_replaying?
      @recording.is_recording? || @recording.is_replaying?
    end

    # Each member is written on its own: a member that fails to serialize
    # is replaced by its error and the rest of the state is kept.
    def serialized_args
      parts = Lumo::Args::SERIALIZED_MEMBERS.map do |name|
        text = begin
          args.serialize_member(name).inspect
        rescue Exception => e
          "(#{name} could not be serialized: #{e.class}: #{e.message})".inspect
        end
        "#{name.inspect}=>#{text}"
      end
      "{#{parts.join(", ")}}"
    end

    # ---- Main file ---------------------------------------------------------

    def eval_or_create_main_rb
      return unless @load_status == :korvex_started
      if ffi_file.path_exists("app/main.rbc")
        reload_if_needed("app/main.rbc", true)
      elsif ffi_file.path_exists("app/main.rb")
        reload_if_needed("app/main.rb", true)
      end
      @load_status = :main_rb_first_time_load
    end

    # ---- One simulation step --------------------------------------------

    def calc_wrapper
      # An unset attribute armed in the previous step is stale now.
      nil.unassign_method_missing if !$disable_nil_coersion && nil.respond_to?(:unassign_method_missing)
      if @slowmo_factor != 1
        @slowmo_countdown ||= @slowmo_factor
        @slowmo_countdown -= 1
        @skipped_step = @slowmo_countdown > 0
        @slowmo_countdown = @slowmo_factor if @slowmo_countdown <= 0
      else
        @skipped_step = false
      end
      @command_line.tick
      return if @command_line.no_tick?
      tick_lumo_engine_before
      tick_usr_engine
      tick_lumo_engine_after
    end

    def skip_tick_usr_engine?
      return true if @paused
      return true if @command_line.no_tick?
      return true if @controller_config.should_tick?
      return true if @skipped_step
      return true if @load_status != :ready
      return true if reloading?
      false
    end

    def tick_lumo_engine_before
      # Recording ticks count the steps of a running game: the steps spent
      # loading it depend on the machine, and would shift a recording made
      # from the command line against its replay.
      recording_step = @load_status == :ready
      @recording.stage_replay_values if recording_step
      clear_draw_passes
      release_keys_reported_up unless @skipped_step
      args.inputs.http_requests = @http_requests.dup
      Kernel.global_tick_count += 1 if @load_status == :ready
      @console.tick(args)
      tick_notification
      @controller_config.tick(args) if @platform != "iOS"
      @recording.tick if recording_step
      render_replay_mouse
      args.state.__touched__ = false if args.state.respond_to?(:__touched__=)
      tick_remote_hotload
      unless skip_tick_usr_engine?
        Kernel.tick_count += 1
        args.state.tick_count = Kernel.tick_count
        callback = @scheduled_callbacks[Kernel.tick_count]
        callback.call if callback
      end
    end

    def tick_usr_engine
      return if skip_tick_usr_engine?
      @slowmo_invoked = false
      $perf_counter_outputs_push_count = 0
      $perf_counter_primitive_is_array = 0
      if @reset_next_tick
        request = @reset_next_tick
        @reset_next_tick = nil
        reset(request[:rng_override], seed: request[:seed])
      end
      tick_core
      if !@slowmo_invoked && @slowmo_factor != 1
        notify!("Simulation loop has been returned to 60 fps.")
        @slowmo_factor = 1
        @slowmo_countdown = nil
      end
    end

    def tick_core
      @inside_tick = true
      $top_level.tick(args) if Kernel.tick_count >= 0
      @inside_tick = false
    end

    def tick_lumo_engine_after
      $http_server_secret = nil
      @api.tick(args)
      check_framerate
      args.outputs.target = nil
      args.passes << args.outputs
      args.passes.each(&:tick)
      expire_http_requests
      args.audio = {} unless args.audio.is_a?(Hash)
      migrate_legacy_sounds
      hold_keys_reported_down unless @skipped_step
      clear_inputs
      start_server!(port: 9001, enable_in_prod: false)
      args.inputs.age_touches
      args.temp_state.clear! if args.temp_state.respond_to?(:clear!)
    end

    def clear_inputs
      @files_reloaded = []
      @reloaded_files = []
      return if @skipped_step
      args.inputs.clear_tick_edges
    end

    # Keys released in the previous step leave the pressed and held tables
    # before the game looks at them.
    def release_keys_reported_up
      keyboard = args.inputs.keyboard
      names = keyboard.key_up.truthy_keys
      keyboard.key_down.set(names, false)
      keyboard.key_held.set(names, false)
    end

    # Keys pressed in this step count as held from the next one on; the
    # released table lasts one step.
    def hold_keys_reported_down
      keyboard = args.inputs.keyboard
      names = keyboard.key_down.truthy_keys
      keyboard.key_down.set(names, false)
      keyboard.key_held.set(names, true)
      keyboard.key_up.clear
    end

    def clear_draw_passes
      ([args.outputs] + args.passes).each do |pass|
        pass.target = nil
        pass.width = nil
        pass.height = nil
        pass.clear_non_static unless @skipped_step
        pass.clear_non_static_reserved
      end
      args.passes.clear
      args.clear_render_targets
      args.clear_pixel_arrays
    end

    # ---- Reset ------------------------------------------------------------

    def __reset__(rng_override = nil, seed: nil)
      return if @reset_running_at && @reset_running_at == Kernel.global_tick_count
      @reset_running_at = Kernel.global_tick_count
      $warn_array_primitives = false
      $warn_array_primitives_caller_lookup = {}
      nil.unassign_method_missing if !$disable_nil_coersion && nil.respond_to?(:unassign_method_missing)
      reset_framerate_calculation
      Lumo::Entity.strict_entities.clear
      @files_reloaded = [] unless @files_reloaded.is_a?(Array)
      @reloaded_files = [] unless @reloaded_files.is_a?(Array)
      @paused = false if @paused.nil?
      @time_per_tick ||= 16
      if @load_status == :ready && Kernel.global_tick_count > 1000
        reload_if_needed("app/main.rb", true)
      end
      reset_state
      Kernel.tick_count = -1
      args.state.tick_count = -1
      args.outputs.clear
      args.audio.clear if args.audio.respond_to?(:clear)
      @current_music = nil # the music starts again when the game asks after the reset
      clear_draw_passes
      $top_level.reset if $top_level.respond_to?(:reset, true)
      unpause!
      show_cursor
      @console.hide
      @console.clear_toast_ids
      set_rng(seed || rng_override || @seed || Time.now.to_i)
      @reset_running_at = nil
      @pinned_30fps = nil
      args.grid.origin_bottom_left!
      if inside_tick?
        @last_reset_global_at = Kernel.global_tick_count
        @last_reset_caller = caller
      end
      Lumo::Entity.__reset_id__!
      GC.start
      nil
    end

    def tick_remote_hotload
      return unless @remote_hotload_enabled
      client = @remote_hotload_client_wrapper
      client.tick if client && client.respond_to?(:tick)
      notify_extended!(message: "Remote hotload enabled.", env: :prod) if Kernel.global_tick_count == 60
    end

    # ---- Notifications ---------------------------------------------------

    def start_notification(message, duration)
      message = "" if message.nil?
      return if @notification && @notification[:message] == message
      @notification = { message: message, duration: duration, at: Kernel.global_tick_count }
      unless message.to_s.strip.empty?
        @console.add_text("* NOTIFY: #{message}")
      end
    end

    def tick_notification
      return unless @notification
      if @console.visible?
        @notification = nil
        return
      end
      elapsed = Kernel.global_tick_count - @notification[:at]
      duration = @notification[:duration]
      if elapsed >= duration
        @notification = nil
        return
      end
      opacity = notification_opacity(elapsed, duration)
      grid = args.grid
      left = grid ? grid.left : 0
      bottom = grid ? grid.bottom : 0
      reserved = args.outputs.reserved
      message = @notification[:message].to_s
      unless message.empty?
        reserved << { x: left, y: bottom, w: logical_width, h: 40, r: 0, g: 0, b: 0, a: opacity, primitive_marker: :solid }
        reserved << { x: left + 60, y: bottom + 30, text: message, r: 255, g: 255, b: 255, a: opacity, primitive_marker: :label }
      end
      reserved << { x: left + 10, y: bottom, w: 40, h: 40, path: "console-logo.png", a: opacity, primitive_marker: :sprite }
    end

    # Fades in over the first 15 ticks and out over the last 15.
    def notification_opacity(elapsed, duration)
      fade_in = [[elapsed.to_f / 15, 0.0].max, 1.0].min
      remaining = duration - elapsed
      value = remaining <= 15 ? [[remaining.to_f / 15, 0.0].max, 1.0].min : fade_in
      (value * 255).to_i
    end

    def set_console_command_after_exception(e)
      return if @console.command_set_at == Kernel.global_tick_count
      message = Lumo.__exception_message__(e)
      command = "$lumo.reset seed: #{@seed}"
      if message.include?("** docs:")
        docs = message.split("** docs: ", 2)[1].to_s.strip
        command = docs unless docs.empty?
      end
      @console.set_command(command, :exception)
    end
  end
end

module Kernel
  @tick_count = -1
  @global_tick_count = -1

  class << self
    # The game tick (restarts at 0 after a reset) and the global tick
    # (simulation steps since the game became ready).
    attr_accessor :tick_count, :global_tick_count
  end
end

# What can be known of an exception whose own methods raise: a game's
# exception class may override `message`, `to_s` or `backtrace` with code
# that fails, and the report must still name the error.
module Lumo
  class << self
    def __exception_message__(e)
      text = e.message
      text = text.to_s unless text.is_a?(String)
      raise TypeError, "the message is no string" unless text.is_a?(String)

      text
    rescue Exception => secondary
      stored = begin
        original = Exception.instance_method(:to_s).bind(e).call
        original.is_a?(String) ? " #{original.inspect}" : ""
      rescue Exception
        ""
      end
      "#{__exception_class_name__(e)}#{stored} (its message raised #{__exception_class_name__(secondary)}: " \
        "#{__secondary_message__(secondary)})"
    end

    def __exception_backtrace__(e)
      trace = e.backtrace
      return [] if trace.nil?
      raise TypeError, "the backtrace is no array" unless trace.is_a?(Array)

      trace.map { |entry| entry.is_a?(String) ? entry : "(a backtrace entry that is no string)" }
    rescue Exception => secondary
      original = begin
        Exception.instance_method(:backtrace).bind(e).call
      rescue Exception
        nil
      end
      original = original.is_a?(Array) ? original.select { |entry| entry.is_a?(String) } : []
      ["(its backtrace raised #{__exception_class_name__(secondary)}: #{__secondary_message__(secondary)})"] +
        original
    end

    # The interpreter's "Out of memory" error carries no backtrace; the
    # engine remembers the game's place where the allocation failed.
    def __out_of_memory_trace__
      runtime = $lumo
      place = runtime && runtime.ffi_mrb.respond_to?(:out_of_memory_place) ? runtime.ffi_mrb.out_of_memory_place : nil
      place ? ["#{place} (where memory ran out)"] : []
    rescue Exception
      []
    end

    def __exception_class_name__(e)
      name = e.class.name
      name.is_a?(String) ? name : "Exception"
    rescue Exception
      "Exception"
    end

    # The error raised while reading another error's message; it may be
    # as broken as the first.
    def __secondary_message__(secondary)
      text = Exception.instance_method(:to_s).bind(secondary).call
      text.is_a?(String) ? text : "(no message)"
    rescue Exception
      "(no message)"
    end
  end
end

# The formatting of exceptions the runtime reports; every object has it so
# the console can format on behalf of any receiver.
class Object
  def __pretty_print_exception__(e, inner_exception = nil)
    class_part = (equal?(Lumo) || is_a?(Lumo::Runtime)) ? "" : "\n#{self.class.name}"
    message = Lumo.__exception_message__(e)
    backtrace = __pretty_print_backtrace__(e)
    runtime = $lumo
    if message.include?("uninitialized constant") && runtime && runtime.pending_reload?
      "* RELOAD EXCEPTION: ~require~ order might not be valid.\n" \
      "~require~ loads files asynchronously: a file that requires another cannot use the classes of that\n" \
      "file at load time, because they are defined only after the requiring file has finished loading.\n" \
      "Keep ~app/main.rb~ to ~require~ lines and require the file with your ~tick~ last:\n\n" \
      "#+begin_src ruby\n  # app/main.rb\n  require \"app/player.rb\"\n  require \"app/enemy.rb\"\n  require \"app/tick.rb\"\n#+end_src\n\n" \
      "* EXCEPTION: #{message}\n" \
      "The full text is in ./logs/exceptions/current.txt and ./logs/log.txt.\n#{backtrace}"
    elsif inner_exception
      "* EXCEPTION:\n#{message}\n* INNER EXCEPTION: #{Lumo.__exception_message__(inner_exception)}\n#{class_part}"
    elsif runtime && runtime.last_reset_global_at.to_i >= 0 &&
          (runtime.last_tick_exception_global_at.to_i - runtime.last_reset_global_at.to_i).abs <= 2
      "* EXCEPTION POSSIBLY CAUSED BY CALLING ~lumo.reset~: maybe use ~$lumo.reset_next_tick~ instead.\n" \
      "** 1. Use ~$lumo.reset_next_tick~ so the reset happens before the next tick.\n" \
      "** 2. Set the defaults of your state right after calling ~$lumo.reset~.\n" \
      "** 3. Write a function that initialises your state again and call it after the reset.\n" \
      "* EXCEPTION THROWN:\n#{message}\n#{backtrace}\n" \
      "Backtrace ~$lumo.reset~ last invocation:\n#{runtime.last_reset_caller.to_a.map { |l| "*** #{l}" }.join("\n")}"
    elsif class_part.empty? && !message.include?("\n")
      "* EXCEPTION: #{message}\n#{backtrace}"
    else
      "* EXCEPTION:\n#{message}#{class_part}\n#{backtrace}"
    end
  end

  def __pretty_print_backtrace__(e)
    trace = Lumo.__exception_backtrace__(e)
    trace = Lumo.__out_of_memory_trace__ if trace.empty? && e.is_a?(NoMemoryError)
    return "" if trace.empty?
    ("** Backtrace:\n" + trace.map { |entry| "*** #{entry}" }.join("\n")).strip
  end
end

LumoRuntime = Lumo::Runtime
LumoCvar = Lumo::Cvar
