# The text of a recording: four header lines, then one event per line as a
# six-element literal [:name, value_1, value_2, count, order, tick].
#
# Numbers are written and read through the engine's exact float text, so a
# replayed value is the very value that was recorded; a value written
# without a "." (an Integer) comes back as an Integer, so the game sees the
# same kind of number in the replay as it did live.
module Lumo
  class Recording
    module ReplayFile
      VERSION_LINE = "replay_version 2.0"

      extend self

      # events: records [name, value_1, value_2, count, order, tick].
      def text(stopped_at, seed, recorded_at, events, misc)
        lines = [VERSION_LINE, "stopped_at #{stopped_at}", "seed #{seed}", "recorded_at #{recorded_at}"]
        events.each do |name, value_1, value_2, count, order, tick|
          values = [value_1, value_2, count].map { |v| number_text(v, misc) }
          lines << "[:#{name}, #{values.join(', ')}, #{order.to_i}, #{tick.to_i}]"
        end
        lines.join("\n") + "\n"
      end

      # Integers in decimal, floats in their exact text; anything else a
      # bridge method was handed (it is not input the engine sends) as 0.
      def number_text(value, misc)
        case value
        when Integer then value.to_s
        when Float then misc ? misc.float_text(value) : value.to_s
        when true then "1"
        else "0"
        end
      end

      # Local time as "YYYY-MM-DD HH:MM:SS +HHMM".
      def timestamp(time)
        offset_seconds = Time.gm(time.year, time.month, time.day, time.hour, time.min, time.sec).to_i - time.to_i
        sign = offset_seconds < 0 ? "-" : "+"
        minutes = offset_seconds.abs / 60
        format("%04d-%02d-%02d %02d:%02d:%02d %s%02d%02d",
               time.year, time.month, time.day, time.hour, time.min, time.sec, sign, minutes / 60, minutes % 60)
      end

      # The replay data of a recording's text: { seed:, stopped_at:,
      # recorded_at:, input_history: { tick => [event, ...] } }, each tick's
      # events ordered by their order number. Raises with the reason when
      # the text is no recording; allowed_names, when given, are the only
      # event names accepted (a line naming anything else is corrupt).
      def parse(text, file_name, misc, allowed_names = nil)
        lines = text.to_s.split("\n")
        unless lines[0].to_s.strip == VERSION_LINE
          raise "The replay file #{file_name} is not compatible with this version of Korvex Lumo. Please recreate the replay (sorry)."
        end

        data = { seed: nil, stopped_at: nil, recorded_at: nil, input_history: {} }
        lines.each do |line|
          stripped = line.strip
          next if stripped.empty?
          next if stripped.start_with?("replay_version")

          if stripped.start_with?("seed")
            data[:seed] = integer(stripped.split(" ").last) || raise(corrupt(line))
          elsif stripped.start_with?("stopped_at")
            data[:stopped_at] = integer(stripped.split(" ").last) || raise(corrupt(line))
          elsif stripped.start_with?("recorded_at")
            data[:recorded_at] = stripped.split(" ")[1..-1].join(" ")
          elsif stripped.start_with?("[")
            event = parse_event(stripped, misc, allowed_names)
            raise corrupt(line) unless event

            (data[:input_history][event[:tick]] ||= []) << event
          else
            raise corrupt(line)
          end
        end
        %i[seed stopped_at].each do |key|
          next if data[key]

          raise "Replay data seems corrupt. The replay file #{file_name} has no #{key} line, so it cannot be replayed."
        end
        data[:input_history].each_value { |events| events.sort! { |a, b| a[:id] <=> b[:id] } }
        data
      end

      # The line as read, with the line end the split took off.
      def corrupt(line)
        "Replay data seems corrupt. I don't know how to parse #{line}\n."
      end

      # nil when the line is not a six-part event of an allowed name.
      def parse_event(stripped, misc, allowed_names)
        parts = stripped.delete("[").delete("]").split(",")
        return nil unless parts.length == 6

        name = parts[0].delete(":").strip
        return nil if name.empty?

        symbol = name.to_sym
        return nil if allowed_names && !allowed_names.include?(symbol)

        event = { id: integer(parts[4]), name: symbol,
                  value_1: number(parts[1], misc), value_2: number(parts[2], misc), value_count: number(parts[3], misc),
                  tick: integer(parts[5]) }
        event.each_value { |v| return nil if v.nil? }
        event
      end

      # The leading integer of the text (0 when there is none); nil when it
      # is beyond the interpreter's integers, which no recording writes.
      def integer(text)
        text.to_s.strip.to_i
      rescue RangeError
        nil
      end

      # A value with a "." (or an exponent) is a float, read exactly;
      # anything else an Integer. Text that is no number reads as 0. An
      # integer too large to hold or a float beyond the finite ones gives
      # nil (the line is corrupt): input events never carry such values.
      def number(text, misc)
        word = text.strip
        if word.include?(".") || word.include?("e") || word.include?("E")
          value = (misc ? misc.float_parse(word) : nil) || word.to_f
          value.finite? ? value : nil
        else
          integer(word)
        end
      end
    end
  end
end
