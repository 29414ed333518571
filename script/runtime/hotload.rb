# Watches the game's source files and queues the changed ones for loading.
module Lumo
  class Runtime
    module Hotload
      CORE_FILES = ["repl.rb", "app/main.rb", "app/repl.rb", "app/tests.rb", "app/test.rb", "app/stdin.rb"]
      MAILBOX = "app/mailbox.rb"

      def hotload_init
        @file_mtimes = {}
        @hotload_if_needed = 0
        @mailbox_if_needed = 0
        @suppress_mailbox = true
        # Changes seen too soon after the file's last load: path => forced.
        # They are taken as soon as the reload window has passed.
        @held_back_reloads = {}
      end

      def core_files_to_reload
        CORE_FILES
      end

      def files_to_reload
        runtime_source_files + core_files_to_reload + required_files
      end

      # A released game is what it is: nothing is watched and no outside
      # tool may inject code through the mailbox.
      def hotload_if_needed
        return if @production
        return if Kernel.tick_count < 0
        hotload_source_files
        check_mailbox
      end

      def hotload_source_files
        retry_held_back_reloads
        @hotload_if_needed += 1
        return if @hotload_if_needed < 60
        @hotload_if_needed = 0
        files_to_reload.each { |f| reload_if_needed(f) }
      end

      def check_mailbox
        if @mailbox_if_needed == :force
          @mailbox_if_needed = 1
          reload_if_needed(MAILBOX, true)
          return
        end
        @mailbox_if_needed += 1
        timeout = @suppress_mailbox ? 60 : 3
        if @mailbox_if_needed % timeout == 0
          @mailbox_if_needed = 1
          reload_if_needed(MAILBOX)
        end
      end

      def hotload_on_write_file(file_name)
        @mailbox_if_needed = :force if file_name.to_s.include?("mailbox.rb")
      end

      # A change is a new modification time (to the nanosecond) or size.
      # The change is recorded as handled only once the file was queued or
      # found broken; a change that comes too soon after the file's last load
      # stays unrecorded until it can be queued.
      def reload_if_needed(file, force = false)
        now = file_change_stamp(file)
        times = (@file_mtimes[file] ||= { current: now, last: now })
        times[:current] = now
        return if !force && times[:current] == times[:last]
        if reload_held_back?(file)
          @held_back_reloads[file] = force || @held_back_reloads[file] || false
          return
        end
        @held_back_reloads.delete(file)
        if reload_ruby_file(file)
          files_reloaded << file
          reloaded_files << file
          Trace.untrace_classes! if Object.const_defined?(:Trace)
        end
        times[:last] = times[:current]
      end

      # Files that were queued keep the stamp they had when queued, so an edit
      # saved after that is still seen; every other known or watched file (the
      # mailbox too) takes its current stamp as the starting point.
      def reset_all_mtimes
        (@file_mtimes.keys + files_to_reload + [MAILBOX]).uniq.each do |file|
          now = file_change_stamp(file)
          times = @file_mtimes[file]
          if times && @reload_list_history[file]
            times[:current] = now
          else
            @file_mtimes[file] = { current: now, last: now }
          end
        end
      end

      def reload_ruby_file(file)
        return false unless file.end_with?(".rb") || file.end_with?(".rbc")
        return true if @suppress_hotload
        backup_create(file)
        text = ffi_file.read(file)
        return true if text.nil? || text.strip.empty?
        result = file.end_with?(".rbc") ? "Syntax OK" : ffi_mrb.parse(text)
        if result == "Syntax OK"
          return take_mailbox(file) if file.include?("mailbox.rb")
          return false unless mark_ruby_file_for_reload(file)
          runtime_log(1, "Marked #{file} for reload. (#{Kernel.global_tick_count})")
          notify_subdued!
          true
        elsif @load_status == :korvex_started || @load_status == :main_rb_first_time_load
          mark_ruby_file_for_reload(file)
          @main_rb_load_exception = { file: file, error: result }
          true
        else
          report_failed_reload(file, result)
          false
        end
      end

      # The first load of the main file failed its syntax check; its first
      # game tick reports that like an exception of the game.
      def report_main_rb_load_exception
        failure = @main_rb_load_exception
        @main_rb_load_exception = nil
        handle_game_exception(failed_reload_error(failure[:file], failure[:error]))
      end

      private

      def file_change_stamp(file)
        ffi_file.change_stamp(file)
      end

      def retry_held_back_reloads
        return if @held_back_reloads.empty?
        @held_back_reloads.keys.each do |file|
          next if reload_held_back?(file)
          reload_if_needed(file, @held_back_reloads.delete(file))
        end
      end

      # The mailbox is taken by moving it aside in one step: a tool that
      # writes a new mailbox meanwhile makes a new file, so none of its code
      # is lost, and code that was taken runs once.
      def take_mailbox(file)
        processed = processed_mailbox_path(file)
        unless ffi_file.rename(file, processed)
          runtime_log(4, "* ERROR: The mailbox =#{file}= could not be moved to =#{processed}=, so its code was not run.")
          return false
        end
        reload_if_needed(processed, true)
        true
      end

      # Two mailboxes taken in one global tick get distinct names.
      def processed_mailbox_path(file)
        base = file.gsub("mailbox.rb", "mailbox-processed/mailbox-#{Kernel.global_tick_count}")
        path = "#{base}.rb"
        n = 1
        while ffi_file.path_exists(path)
          path = "#{base}-#{n}.rb"
          n += 1
        end
        path
      end

      # A broken edit is reported with the file, the line and the parser's
      # message. The error is made, not raised: a backtrace here would only
      # show the runtime's own frames.
      def report_failed_reload(file, parser_message)
        pretty_print_exception_and_export!(failed_reload_error(file, parser_message))
        pause!
      end

      def failed_reload_error(file, parser_message)
        RuntimeError.new("** Failed to reload #{file}.\n#{parser_message}\n\n")
      end

      # In development the runtime's own sources sit beside the game under
      # "korvex/" and are watched too, so the runtime can be edited live.
      def runtime_source_files
        return [] if @rcb_release_mode
        @runtime_source_files ||= ruby_files_below("korvex")
      end

      def ruby_files_below(dir)
        found = []
        ffi_file.list(dir).sort.each do |name|
          path = "#{dir}/#{name}"
          stat = ffi_file.stat(path)
          if stat && stat[:file_type] == :directory
            found.concat(ruby_files_below(path))
          elsif name.end_with?(".rb")
            found << path
          end
        end
        found
      end
    end

    include Hotload
  end
end
