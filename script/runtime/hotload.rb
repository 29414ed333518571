# Watches the game's source files and queues the changed ones for loading.
module Lumo
  class Runtime
    module Hotload
      CORE_FILES = ["repl.rb", "app/main.rb", "app/repl.rb", "app/tests.rb", "app/test.rb", "app/stdin.rb"]

      def hotload_init
        @file_mtimes = {}
        @hotload_if_needed = 0
        @mailbox_if_needed = 0
        @suppress_mailbox = true
      end

      def core_files_to_reload
        CORE_FILES
      end

      def files_to_reload
        core_files_to_reload + required_files
      end

      def hotload_if_needed
        return if Kernel.tick_count < 0
        hotload_source_files
        check_mailbox
      end

      def hotload_source_files
        @hotload_if_needed += 1
        return if @hotload_if_needed < 60
        @hotload_if_needed = 0
        files_to_reload.each { |f| reload_if_needed(f) }
      end

      def check_mailbox
        if @mailbox_if_needed == :force
          @mailbox_if_needed = 1
          reload_if_needed("app/mailbox.rb", true)
          return
        end
        @mailbox_if_needed += 1
        timeout = @suppress_mailbox ? 60 : 3
        if @mailbox_if_needed % timeout == 0
          @mailbox_if_needed = 1
          reload_if_needed("app/mailbox.rb")
        end
      end

      def hotload_on_write_file(file_name)
        @mailbox_if_needed = :force if file_name.to_s.include?("mailbox.rb")
      end

      def reload_if_needed(file, force = false)
        times = (@file_mtimes[file] ||= { current: ffi_file.mtime(file), last: ffi_file.mtime(file) })
        times[:current] = ffi_file.mtime(file)
        return if !force && times[:current] == times[:last]
        if reload_ruby_file(file)
          files_reloaded << file
          reloaded_files << file
        end
        times[:last] = times[:current]
      end

      def reset_all_mtimes
        (@file_mtimes.keys + files_to_reload).uniq.each do |file|
          now = ffi_file.mtime(file)
          @file_mtimes[file] = { current: now, last: now }
        end
      end

      def reload_ruby_file(file)
        return false unless file.end_with?(".rb") || file.end_with?(".rbc")
        return true if @suppress_hotload
        backup_create(file) if respond_to?(:backup_create, true)
        text = ffi_file.read(file)
        return true if text.nil? || text.strip.empty?
        result = file.end_with?(".rbc") ? "Syntax OK" : ffi_mrb.parse(text)
        if result == "Syntax OK"
          if file.include?("mailbox.rb")
            processed = file.gsub("mailbox.rb", "mailbox-processed/mailbox-#{Kernel.global_tick_count}.rb")
            write_file(processed, text)
            write_file(file, "")
            reload_if_needed(processed, true)
            return true
          end
          mark_ruby_file_for_reload(file)
          runtime_log(1, "Marked #{file} for reload. (#{Kernel.global_tick_count})")
          notify_subdued!
          true
        elsif @load_status == :korvex_started || @load_status == :main_rb_first_time_load
          mark_ruby_file_for_reload(file)
          @main_rb_load_exception = { file: file, error: result }
          true
        else
          begin
            raise "** Failed to reload #{file}.\n#{result}\n\n"
          rescue Exception => e
            pretty_print_exception_and_export!(e)
            pause!
          end
          false
        end
      end
    end

    include Hotload
  end
end
