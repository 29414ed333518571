# The log methods every object answers. Most go through the development log
# (Lumo::Log: "logs/log.txt", the log level, silent in production); the
# level methods go straight to the engine's log in every build.
class Object
  def log(*args)
    Lumo::Log.puts(*args)
  end

  def log_info(*args)
    Lumo::Log.puts_info(*args)
  end

  def log_error(*args)
    Lumo::Log.puts_error(*args)
  end

  def log_important(*args)
    Lumo::Log.puts_important(*args)
  end

  def log_print(*args)
    Lumo::Log.print(*args)
  end

  def log_once(*ids, message)
    Lumo::Log.puts_once(*ids, message)
  end

  def log_once_info(*ids, message)
    Lumo::Log.puts_once_info(*ids, message)
  end

  { log_spam: 0, log_debug: 1, log_warn: 3, log_unfiltered: 2147483646 }.each do |name, level|
    define_method(name) { |str, subsystem = nil| Lumo.__log__(level, str, subsystem) }
  end

  # The colour is reset even when the message could not be logged.
  def log_with_color(code, *args)
    log_print(code)
    log(*args)
  ensure
    log_reset_color
  end

  def log_reset_color
    log_print(Lumo::Log::XTERM_COLOR[:reset])
  end

  Lumo::Log::XTERM_COLOR.each do |name, code|
    next if name == :reset

    define_method(:"log_#{name}") { |*args| log_with_color(code, *args) }
  end
end
