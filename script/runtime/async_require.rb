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
        unless @exception_occured
          unpause!
          @console.hide if @console && @console.respond_to?(:hide) && console_opened_for_exception?
        end
        @reload_list_history.each do |path, record|
          event = record[:current][:event]
          next unless event == :processing || event == :reload_queued
          # Queued after the engine's pass (during the step that followed):
          # it loads in the next pass and completes then.
          next if @reload_list.include?(path)
          runtime_log(2, "* INFO: =#{path}= reloaded. (#{Kernel.global_tick_count}, #{Kernel.tick_count})")
          record_reload_event(path, :reload_completed)
        end
        $layout.reset if $layout && $layout.respond_to?(:reset)
        reset_framerate_calculation
        main_rb_loaded!
      end

      def mark_ruby_file_for_reload(path)
        record = (@reload_list_history[path] ||= { current: {}, history: [] })
        last = record[:history].last
        return if last && last[:global_at] + 60 > Kernel.global_tick_count
        return if Kernel.global_tick_count < 60 && record[:current][:event]
        record_reload_event(path, :reload_queued)
        runtime_log(2, "** INFO: =#{path}= queued to load via ~require~. (#{Kernel.global_tick_count}, #{Kernel.tick_count})")
        @reload_list << path unless @reload_list.include?(path)
      rescue Exception => e
        raise "* EXCEPTION: ~Runtime#mark_ruby_file_for_reload~ failed for =#{path}=.\n#{e}"
      end

      def require(file)
        if file.end_with?(".rb") && ffi_file.path_exists("#{file}c")
          file = "#{file}c"
        elsif !ffi_file.path_exists(file)
          raise "#{file} does not exist."
        end
        unless file.end_with?(".rbc")
          result = ffi_mrb.parse(read_file(file) || "")
          raise "** Failed to load #{file}.\n#{result}\n\n" if result != "Syntax OK"
        end
        mark_ruby_file_for_reload(file)
        required_files << file unless required_files.include?(file)
        true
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

      def record_reload_event(path, event)
        record = (@reload_list_history[path] ||= { current: {}, history: [] })
        entry = { path: path, global_at: Kernel.global_tick_count, event: event }
        record[:current] = entry
        record[:history] << entry
      end

      def console_opened_for_exception?
        reason = @console.respond_to?(:visible_reason) ? @console.visible_reason : nil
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
        args.state.tick_count = -1 if args && args.state
        write_file_root("tmp/src_backup/boot.txt", Time.now.to_i.to_s)
        run_game_boot
        reset_all_mtimes if respond_to?(:reset_all_mtimes, true)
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
        return unless args && args.respond_to?(:render_target)
        target = args.render_target(:pixel)
        return unless target
        target.width = 1280
        target.height = 1280
        target.solids << { x: 0, y: 0, w: 1280, h: 1280, r: 255, g: 255, b: 255 }
      end
    end

    include AsyncRequire
  end
end

