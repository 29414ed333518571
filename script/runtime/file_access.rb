# The runtime's file wrappers: reads through the virtual file system, writes
# straight below the game or base directory.
module Lumo
  class Runtime
    def read_file(file_name)
      ffi_file.read(file_name)
    rescue Exception => e
      raise_with_text(e, "* ERROR:\n~$lumo.read_file~ for #{file_name} failed.\n#{e}\n")
    end

    # The write wrappers answer the write's own result: a save that failed
    # must not look like one that worked.
    def write_file(file_name, text)
      checked_write(:write_file, file_name) { ffi_file.write(file_name, text) }
    end

    def append_file(file_name, text)
      checked_write(:append_file, file_name) { ffi_file.append(file_name, text) }
    end

    def write_file_root(file_name, text)
      written = ffi_file.write_root(file_name, text)
      report_write(:write_file_root, file_name, written)
      after_file_written(file_name)
      written
    end

    def append_file_root(file_name, text)
      written = ffi_file.append_root(file_name, text)
      report_write(:append_file_root, file_name, written)
      after_file_written(file_name)
      written
    end

    def list_files(dir)
      if game_dir_inside_base_dir?
        ffi_file.list(join_game_path(dir))
      else
        # The game directory is mounted at the root of the virtual file system.
        ffi_file.list(dir)
      end
    end

    def stat_file(path)
      ffi_file.stat(path)
    end

    def delete_file(path)
      if game_dir_inside_base_dir?
        ffi_file.delete(join_game_path(path))
      else
        ffi_file.delete_game_file(path)
      end
    end

    def delete_file_if_exist(path)
      delete_file(path) if ffi_file.stat(path)
    end

    def delete_file_if_exist?(path)
      delete_file_if_exist(path)
      true
    end

    def load_image(file_name)
      ffi_file.load_image(file_name)
    end

    def get_pixels(path)
      pixels, w, h = ffi_file.load_image(path)
      { pixels: pixels, w: w, h: h }
    end

    def get_base_dir
      (ffi_file.get_base_dir || "").strip
    end

    def get_game_dir
      (ffi_file.get_game_dir || "").strip.gsub("//", "/")
    end

    def get_relative_game_dir
      relative = get_game_dir.gsub(get_base_dir, "")
      if relative.start_with?("./") || relative.start_with?(".\\")
        relative = relative[2..-1]
      end
      relative
    end

    private

    # Games may live anywhere; only a game below the installation (or, in a
    # production build, the per-user) directory is reachable through the
    # write directory. Any other game directory, a relative one included, is
    # reached directly: it is mounted at the root of the virtual file system.
    def game_dir_inside_base_dir?
      base = get_base_dir
      game = get_game_dir
      game == base || (!base.empty? && game.start_with?(base))
    end

    def join_game_path(path)
      relative = get_relative_game_dir
      relative.empty? ? path : File.join(relative, path)
    end

    def checked_write(name, file_name)
      written = begin
        yield
      rescue Exception => e
        raise_with_text(e, "* ERROR:\n~$lumo.#{name}~ for #{file_name} failed.\n#{e}\n")
      end
      report_write(name, file_name, written)
      after_file_written(file_name)
      written
    end

    # A write that failed says why, once for as long as that file keeps
    # failing (a full disk would otherwise repeat it every tick).
    def report_write(name, file_name, written)
      @failing_writes ||= {}
      key = "#{name} #{file_name}"
      if written
        @failing_writes.delete(key)
      elsif !@failing_writes[key]
        @failing_writes[key] = true
        reason = begin
          ffi_file.last_error
        rescue Exception
          "unknown reason"
        end
        Lumo.__log__(4, "* ERROR: ~$lumo.#{name}~ could not write #{file_name}: #{reason}.")
      end
    end

    # The same kind of error with a better text; kinds whose constructor
    # wants other arguments become RuntimeError.
    def raise_with_text(error, text)
      replacement = begin
        error.class.new(text)
      rescue Exception
        RuntimeError.new(text)
      end
      raise replacement
    end

    def after_file_written(file_name)
      hotload_on_write_file(file_name)
    end
  end
end
