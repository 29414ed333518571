module Lumo
  class Controller
    class Config
      # The line in SDL's game controller mapping format that describes a
      # configured joystick: GUID, name, platform, then one "name:binding"
      # entry per bound part in the order of PARTS.
      #
      # Every field ends with a comma, the last one too, as in SDL's own
      # mapping database: SDL 2 appends a "crc:" field to a device's mapping
      # on the assumption that the text ends with one, and would otherwise
      # glue it to the last binding ("start:b7crc:1772"), which spoils an
      # inverted axis there ("a4~crc:1772" is no longer inverted).
      module MappingLine
        # A negative half axis followed by the positive half of the same axis
        # is one whole axis ("leftx:a0"), or an inverted one ("lefty:a1~")
        # when the halves were bound the other way round.
        NEGATIVE_HALVES = %w[-leftx -lefty -rightx -righty].freeze

        class << self
          def build(guid, name, platform, bindings)
            fields = [guid, clean_name(name), "platform:#{platform}"] + entries(bindings)
            fields.map { |field| "#{field}," }.join
          end

          # Commas separate the fields and a line break would end the line, so
          # neither may stay in the name.
          def clean_name(name)
            name.to_s.each_char.map { |c| c == "," || c.ord < 0x20 || c.ord == 0x7F ? " " : c }.join
          end

          def entries(bindings)
            entries = []
            index = 0
            while index < PARTS.length
              name = PARTS[index][:mapping_name]
              binding = bindings[index]
              whole = NEGATIVE_HALVES.include?(name) && binding && whole_axis(binding, bindings[index + 1])
              if whole
                entries << "#{name[1..-1]}:#{whole}"
                index += 2
                next
              end
              entries << "#{name}:#{binding}" if binding
              index += 1
            end
            entries
          end

          private

          # "a0" for "-a0" then "+a0", "a0~" for "+a0" then "-a0", else nil.
          def whole_axis(first, second)
            return nil unless second && half_axis?(first) && half_axis?(second)
            return nil unless first[2..-1] == second[2..-1] && first[0] != second[0]

            first[0] == "-" ? first[1..-1] : "#{first[1..-1]}~"
          end

          def half_axis?(text)
            text.length > 2 && (text[0] == "-" || text[0] == "+") && text[1] == "a"
          end
        end
      end
    end
  end
end
