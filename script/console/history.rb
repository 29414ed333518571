# The command history: newest first in memory, oldest first in the file
# "logs/console_history.txt", which only its owner may read (commands can
# hold secrets). Up and Down browse it from the prompt.
module Lumo
  class Console
    # Reads the file (oldest first) into the history (newest first),
    # keeping the newest occurrence of a repeated command and the newest
    # max_history commands.
    def load_history
      text = history_file_bridge ? history_file_bridge.read(@history_file) : nil
      return nil unless text

      @history_file_seen = true

      @history = []
      text.split("\n").each do |line|
        entry = line.delete("\r")
        next if entry.strip.empty?

        @history.delete(entry)
        @history.unshift(entry)
      end
      @history = @history.first(@max_history)
      nil
    end

    # A run that never used the console leaves no empty file behind.
    def save_history
      bridge = history_file_bridge
      return nil unless bridge
      return nil if @history.empty? && !@history_file_seen

      saved = bridge.replace_root_private(@history_file, @history.reverse.join("\n"))
      unless saved
        reason = bridge.respond_to?(:last_error) ? bridge.last_error : "the file could not be written"
        Lumo.__log__(4, "* ERROR: The console history could not be saved to #{@history_file}: #{reason}.")
      end
      saved ? true : false
    rescue Exception => e
      Lumo.__log__(4, "* ERROR: The console history could not be saved: #{Lumo.__exception_message__(e)}")
      false
    end

    # A command becomes the newest entry; an older copy of it goes.
    def remember_command(command)
      return if command.strip.empty?
      return if @history[0] == command

      @history.delete(command)
      @history.pop while @history.size >= @max_history
      @history.unshift(command)
    end

    def history_back
      return if @history.empty?

      @typed_before_browsing = @prompt.current_input_str if @history_index == -1
      @history_index += 1 if @history_index < @history.size - 1
      @prompt.current_input_str = @history[@history_index]
    end

    def history_forward
      return if @history_index < 0

      if @history_index == 0
        @history_index = -1
        @prompt.current_input_str = @typed_before_browsing
      else
        @history_index -= 1
        @prompt.current_input_str = @history[@history_index]
      end
    end

    def reset_history_browsing
      @history_index = -1
      @typed_before_browsing = ""
    end

    private

    def history_file_bridge
      @history_file_bridge ||= defined_file_bridge
    end

    def defined_file_bridge
      $lumo ? $lumo.ffi_file : FFI::File.new
    end
  end
end
