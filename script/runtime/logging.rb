# The runtime's log operations: texts handed straight to the engine's log at
# a level, in every build; and the log level that filters what the
# development log (Lumo::Log) passes on.
module Lumo
  class Runtime
    LOG_LEVEL_VALUES = { spam: 0, debug: 1, info: 2, warn: 3, error: 4, unfiltered: 2147483646 }.freeze

    LOG_LEVEL_VALUES.each do |name, value|
      define_method(:"log_#{name}") { |str, subsystem = nil| __log__(subsystem, value, str) }
    end

    # Every line the script layer logs ends here. The engine reads the text
    # up to the first NUL, so NULs are taken out rather than let them cut a
    # message short; a nil subsystem is logged as "Game".
    def __log__(subsystem, level, str)
      text = str.to_s
      text = text.gsub("\0", "") if text.include?("\0")
      @ffi_misc.log(subsystem, level, text)
      nil
    end

    # Without a sender: always shown. From the development log: shown while
    # the log level is :on. Any other sender is not listened to.
    def log(obj, sender = nil, subsystem = nil)
      if sender.nil?
        log_info(obj, subsystem)
      elsif sender == Lumo::Log
        log_info(obj, subsystem) if log_level == :on
      end
      nil
    end

    def log_level
      @log_level ||= :on
    end

    def log_levels
      [:on, :off]
    end

    def log_level=(value)
      value = :on unless log_levels.include?(value)
      previous = log_level
      return if value == previous

      log_important("* IMPORTANT: Log level has been changed to: [#{value}] from [#{previous}].")
      @log_level = value
    end
  end
end
