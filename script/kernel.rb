# Kernel additions for games: the tick counters, `puts` into
# "logs/puts.txt" and the log, and its throttled relatives.
module Lumo
  class << self
    # The runtime's own messages go to the engine's log through the
    # runtime's __log__ (nil subsystem: "Game"). Before the runtime exists
    # they are printed.
    def __log__(level, text, subsystem = nil)
      runtime = $lumo
      if runtime
        runtime.__log__(subsystem, level, text)
      else
        Kernel.__print_line__(text.to_s)
      end
      nil
    end

    # Logs a message once per process for the id (a list of ids); the ids
    # share the development log's once table.
    # What logs/puts.txt keeps of one printed value.
    PUTS_FILE_MAX_BYTES = 64 * 1024

    def __puts_file_text__(text)
      __bounded_text__(text, PUTS_FILE_MAX_BYTES)
    end

    # The text cut to at most `limit` bytes (at a character boundary) with
    # a note of how much was left out, for places that show or keep only
    # the head of what may be megabytes.
    def __bounded_text__(text, limit)
      return text if text.bytesize <= limit

      cut = limit
      cut -= 1 while cut > 0 && (text.getbyte(cut) & 0xC0) == 0x80
      "#{text.byteslice(0, cut)}... (#{text.bytesize - cut} more bytes)"
    end

    def __log_once__(ids, level, text)
      return nil unless Lumo::Log.first_time?(ids.to_s)

      __log__(level, text)
    end

    # A new exception of the caught one's class carrying message, so a
    # caller can add context to an error without changing what it is;
    # classes whose constructor wants other arguments become RuntimeError.
    def exception_with_message(caught, message)
      begin
        rebuilt = caught.class.new(message)
        return rebuilt if rebuilt.is_a?(Exception) && rebuilt.message == message
      rescue StandardError
        nil
      end
      RuntimeError.new(message)
    end
  end
end

module Kernel
  # The runtime keeps these; they exist from the start so code that reads
  # them never depends on load order.
  unless Kernel.respond_to?(:tick_count)
    @tick_count = -1
    class << self
      attr_accessor :tick_count
    end
  end

  unless Kernel.respond_to?(:global_tick_count)
    @global_tick_count = -1
    class << self
      attr_accessor :global_tick_count
    end
  end

  alias __interpreter_puts__ puts

  def self.__print_line__(text)
    __interpreter_puts__(text)
  end

  def puts(*args)
    runtime = $lumo
    unless runtime
      __interpreter_puts__(*args)
      return nil
    end

    unless runtime.production
      # The simulation waits for this write (the log's own is made on
      # another thread): a line of megabytes keeps its head here.
      text = args.map { |arg| Lumo.__puts_file_text__(arg.to_s) }.join("\n")
      runtime.append_file_root("logs/puts.txt", "#{text}\n")
    end
    suffix = $puts_with_caller ? " (#{caller[0..2].join(", ")})" : ""
    args.each { |arg| Lumo.__log__(2, "#{arg}#{suffix}") }
    nil
  end

  def add_caller_to_puts!
    $puts_with_caller = true
  end

  def remove_caller_from_puts!
    $puts_with_caller = nil
  end

  def puts6(*args)
    puts(*args) if Kernel.tick_count % 6 == 0
  end

  def puts60(*args)
    puts(*args) if Kernel.tick_count % 60 == 0
  end

  def puts600(*args)
    puts(*args) if Kernel.tick_count % 600 == 0
  end

  def putz(*args)
    puts(*args)
  end

  def putz6(*args)
    puts6(*args)
  end

  def putz60(*args)
    puts60(*args)
  end

  def putz600(*args)
    puts600(*args)
  end

  # The interpreter has neither `exit` nor `abort`. In a game both end the
  # engine the way `$lumo.request_quit` does: the running tick finishes,
  # then the engine shuts down (saving what it saves at shutdown).
  # `exit(false)`, `exit` with a non-zero status and `abort` end it with a
  # failure status; `abort` logs its message first.
  def exit(status = true)
    runtime = $lumo
    raise NotImplementedError, "~exit~ is not available here; use ~$lumo.request_quit~." unless runtime

    code = status == true ? 0 : (status == false ? 1 : status.to_i)
    code == 0 ? runtime.request_quit : runtime.request_quit_with_failure(code)
    nil
  end

  def abort(message = nil)
    runtime = $lumo
    raise NotImplementedError, "~abort~ is not available here; use ~$lumo.request_quit~." unless runtime

    Lumo.__log__(4, message.to_s) if message
    runtime.request_quit_with_failure(1)
    nil
  end

  # Kernel only knows its own constants; the answer a developer usually
  # wants comes from Module.
  def self.const_defined?(name, *rest)
    found = super
    if !found && Module.const_defined?(name)
      Lumo.__log_once__([:did_you_mean_module_const_defined?], 2,
                        "* INFO: Did you mean to call ~Module::const_defined?~\n~Kernel::const_defined?~ was " \
                        "invoked with value ~#{name}~ and\nreturned ~false~, but ~Module::const_defined?~ returned " \
                        "~true~.\n\nDid you mean to call ~Module::const_defined?~ instead of instead of\n" \
                        "~Kernel::const_defined?~.\n")
    end
    found
  end
end
