# The development log: every message is appended to "logs/log.txt" and,
# while the runtime's log level is :on, passed on to the engine's log.
# Messages for developers use an outline markup ("* INFO:", blocks between
# "#+BEGIN:" and "#+END:"); one-time hints are remembered by id for the
# life of the process. A production build writes nothing at all.
module Lumo
  class Log
    LOG_FILE = "logs/log.txt"

    XTERM_COLOR = begin
      names = %i[black red green yellow blue magenta cyan white]
      table = {}
      names.each_with_index { |name, i| table[name] = "\e[3#{i}m" }
      names.each_with_index { |name, i| table[:"bright_#{name}"] = "\e[3#{i};1m" }
      table[:reset] = "\e[0m"
      table
    end.freeze

    ONCE_NOTIFICATION = "Open the Korvex Console by pressing [`] [~] [²] [^] [º] or [§]."

    class << self
      # With two or more arguments the first is an id that is not written.
      def puts(*args)
        write_to_log_and_puts(args.length >= 2 ? args[1] : args[0])
      end

      def puts_info(*args)
        puts(outline("INFO", args))
      end

      def puts_error(*args)
        puts(outline("ERROR", args))
      end

      # Shown whatever the log level, with a notification on screen.
      def puts_important(*args)
        return nil if production?

        append(args)
        runtime.notify!("Important notification occurred.") if runtime
        args.each { |arg| runtime ? runtime.log(arg) : Kernel.__print_line__(arg.to_s) }
        nil
      end

      def puts_once(*ids, message)
        id = ids.to_s
        return nil unless first_time?(id)

        runtime.notify!("#{ONCE_NOTIFICATION} [Message ID: #{id}].") if runtime && !recording_or_replaying?
        write_to_log_and_puts("", message.to_s.strip, "", "[Message ID: #{id}]", "")
      end

      def puts_once_info(*ids, message)
        return nil unless first_time?(ids.to_s)

        puts_info(message)
      end

      def print(*args)
        write_to_log_and_print(*args)
      end

      def write_to_log_and_puts(*args)
        return nil if production?

        append(args)
        args.each { |arg| runtime ? runtime.log(arg, Lumo::Log) : Kernel.__print_line__(arg.to_s) }
        nil
      end

      def write_to_log_and_print(*args)
        return nil if production?

        append(args)
        Kernel.print(args.map(&:to_s).join("\n"))
        nil
      end

      # "* name" over the block's text, every line of it indented by two blanks.
      def headline(name)
        "* #{name}\n" + indent(join_lines(yield).to_s)
      end

      def dynamic_block
        "#+BEGIN:\n#{join_lines(yield)}\n#+END:\n\n"
      end

      def join_lines(args)
        return args if args.is_a?(String)
        return "" if args.nil? || args.empty?
        return args[0] if args.length == 1

        args.map(&:to_s).join("\n")
      end

      def reset
        @once = {}
        nil
      end

      # True the first time an id is seen in this process; the id is then
      # remembered. The runtime's own one-time hints share the table.
      def first_time?(id)
        @once ||= {}
        return false if @once.key?(id)

        @once[id] = id
        true
      end

      private

      def runtime
        $lumo
      end

      def production?
        runtime ? runtime.production : false
      end

      def recording_or_replaying?
        cli = runtime.cli_arguments
        cli.key?(:replay) || cli.key?(:record)
      end

      # One entry of the file, ending with a line break. Without a runtime
      # (while the scripts load) there is no file yet; the lines are printed.
      def append(args)
        return unless runtime

        runtime.append_file_root(LOG_FILE, "#{args.map(&:to_s).join("\n")}\n")
      end

      # A one-line title with a one-line text reads as one line; anything
      # longer becomes a heading over a block.
      def outline(kind, args)
        title = args[0].to_s
        additional = join_lines(args[1..-1]).to_s
        if !title.include?("\n") && additional.include?("\n")
          headline("#{kind}: #{title}") { dynamic_block { additional } }
        elsif title.include?("\n")
          headline("#{kind}: ") { dynamic_block { title } }
        else
          "* #{kind}: #{title} #{additional}".strip
        end
      end

      def indent(text)
        lines = []
        start = 0
        while start < text.length
          stop = text.index("\n", start)
          stop = stop ? stop + 1 : text.length
          lines << "  #{text[start...stop]}"
          start = stop
        end
        lines.join
      end
    end
  end
end
