# The queue of source files the engine loads between simulation steps, the
# reload history, and the load status of the game.
module Lumo
  class Runtime
    module AsyncRequire
      attr_reader :load_status

      def async_require_init
        @reload_list = []
        @reload_list_history = {}
        @is_reloading = false
        # Paths of this pass that the engine could not load, or that raised.
        @failed_loads = {}
      end

      # Called by the engine once per loop iteration; it empties the array it
      # gets back, taking files queued meanwhile in the same pass.
      def get_ruby_reload_list
        return [] if @reload_list.empty?
        @reload_list.each do |path|
          record_reload_event(path, :processing)
        end
        @exception_occured = false
        @is_reloading = true
        @reload_list
      end

      def reload_complete
        return unless @is_reloading
        @is_reloading = false
        failed = @failed_loads
        @failed_loads = {}
        unless @exception_occured
          unpause!
          @console.hide if console_opened_for_exception?
        end
        @reload_list_history.each do |path, record|
          event = record[:current][:event]
          next unless event == :processing || event == :reload_queued
          # Queued after the engine's pass (during the step that followed):
          # it loads in the next pass and completes then.
          next if @reload_list.include?(path)
          # A file that failed has had its failure reported; it is done with,
          # but saying it was reloaded would claim it worked.
          unless failed[path]
            runtime_log(2, "* INFO: =#{path}= reloaded. (#{Kernel.global_tick_count}, #{Kernel.tick_count})")
            # Fixed before the engine read it: the recorded failure is stale.
            @main_rb_load_exception = nil if @main_rb_load_exception && @main_rb_load_exception[:file] == path
          end
          record_reload_event(path, :reload_completed)
        end
        $layout.reset
        reset_framerate_calculation
        main_rb_loaded!
      end

      # True when the path was queued; false when it was loaded too recently
      # (the watcher then keeps the change and queues it once it may).
      def mark_ruby_file_for_reload(path)
        @reload_list_history[path] ||= { current: {}, history: [] }
        return false if reload_held_back?(path)
        record_reload_event(path, :reload_queued)
        runtime_log(2, "** INFO: =#{path}= queued to load via ~require~. (#{Kernel.global_tick_count}, #{Kernel.tick_count})")
        @reload_list << path unless @reload_list.include?(path)
        true
      rescue Exception => e
        raise "* EXCEPTION: ~Runtime#mark_ruby_file_for_reload~ failed for =#{path}=.\n#{e}"
      end

      def require(file)
        if file.end_with?(".rb") && ffi_file.path_exists("#{file}c")
          file = "#{file}c"
        elsif !ffi_file.path_exists(file)
          raise require_error("#{file} does not exist.")
        end
        # Taken before the read: an edit saved after it is a change to load.
        stamp = ffi_file.change_stamp(file)
        unless file.end_with?(".rbc")
          result = ffi_mrb.parse(read_file(file) || "")
          raise require_error("** Failed to load #{file}.\n#{result}\n\n") if result != "Syntax OK"
        end
        if mark_ruby_file_for_reload(file)
          @file_mtimes[file] = { current: stamp, last: stamp }
          backup_create(file)
        end
        required_files << file unless required_files.include?(file)
        true
      end

      # The engine names each path of the pass that it did not load: with
      # error_text the parser's lines, without it the file could not be read
      # or was not compiled code. True when the runtime reports the failure
      # itself: the first load of the main file, raised at its first tick.
      def __load_failed__(path, error_text)
        record_load_failure(path)
        first_load = @main_rb_load_exception
        error_text && first_load && first_load[:file] == path ? true : false
      end

      def record_load_failure(path)
        @failed_loads[path] = true
      end

      def reload_history
        @reload_list_history
      end

      def reload_history_pending
        @reload_list_history.reject { |_, record| record[:current][:event] == :reload_completed }
      end

      def most_recent_reload_history(path)
        record = @reload_list_history[path]
        record && record[:history].last
      end

      def pending_reload?
        @reload_list_history.any? do |_, record|
          event = record[:current][:event]
          event == :reload_queued || event == :processing
        end
      end

      def reloading?
        @is_reloading
      end

      def main_rb_reload_completed?
        ["app/main.rb", "app/main.rbc"].any? do |path|
          record = @reload_list_history[path]
          record && record[:history].any? { |entry| entry[:event] == :reload_completed }
        end
      end

      def on_file_reloaded(file)
      end

      private

      # A failed require is the game's error at the line that required: the
      # runtime's own require frames (this one and the forwarding one every
      # object has) would only stand in front of it.
      def require_error(text)
        trace = caller
        trace.shift while !trace.empty? && trace.first.end_with?(":in require")
        error = RuntimeError.new(text)
        error.set_backtrace(trace)
        error
      end

      # Right after a load of a path (within 60 global ticks of its last
      # history entry, or in the first 60 global ticks for a path that has
      # been queued before), queueing it again waits.
      def reload_held_back?(path)
        record = @reload_list_history[path]
        return false unless record
        last = record[:history].last
        return true if last && last[:global_at] + 60 > Kernel.global_tick_count
        Kernel.global_tick_count < 60 && record[:current][:event] ? true : false
      end

      def record_reload_event(path, event)
        record = (@reload_list_history[path] ||= { current: {}, history: [] })
        entry = { path: path, global_at: Kernel.global_tick_count, event: event }
        record[:current] = entry
        record[:history] << entry
      end

      def console_opened_for_exception?
        reason = @console.visible_reason
        reason == :exception || reason == :exception_on_load
      end

      def main_rb_loaded!
        known = Object.instance_methods
        known += $game.class.instance_methods if $game
        if @new_methods
          discovered = known - @new_methods
          unless discovered.empty?
            runtime_log(2, "* INFO: New methods discovered.\n" + discovered.map { |m| "** #{m}" }.join("\n"))
          end
        end
        @new_methods = known
        process_load_status
      end

      def process_load_status
        return if @load_status == :ready || pending_reload?
        return unless main_rb_reload_completed?
        @load_status = :ready
        runtime_log(2, "* INFO: ~Lumo::Runtime#load_status~ set to ~:ready~.")
        Kernel.tick_count = -1
        Kernel.global_tick_count = -1
        args.state.tick_count = -1
        backup_boot_time
        run_game_boot
        reset_all_mtimes
        create_pixel_render_target
      end

      # The game's boot fails like its tick: logged, exported and paused, and
      # the rest of the load still happens.
      def run_game_boot
        return unless $top_level.respond_to?(:boot, true)
        $top_level.boot(args)
      rescue Exception => e
        handle_game_exception(e)
      end

      # Games draw coloured rectangles with the sprite path :pixel.
      def create_pixel_render_target
        target = args.render_target(:pixel)
        target.width = 1280
        target.height = 1280
        target.solids << { x: 0, y: 0, w: 1280, h: 1280, r: 255, g: 255, b: 255 }
      end
    end

    include AsyncRequire
  end
end

