# Saving and loading game state as text: `serialize_state` writes an entity
# (normally args.state) in literal form, `deserialize_state` reads it back
# without evaluating anything and rebuilds the entities it describes.
module Lumo
  class Runtime
    module SaveStateLoadState
      SERIALIZATION_SIZE_LIMIT = 20_000

      # How many timestamped copies `save_state` keeps beside game_state.txt.
      SAVE_COPIES_KEPT = 10

      SAVE_COPY_PREFIX = "game_state_".freeze

      def serialize_state(*file_and_state)
        unless file_and_state.length == 1 || file_and_state.length == 2
          raise ArgumentError, "wrong number of arguments (given #{file_and_state.length}, expected 1..2)"
        end

        file = file_and_state.length == 2 ? file_and_state[0] : nil
        state = file_and_state.last
        text = __whole_text__(state, file)
        return nil unless text

        __save_text__(file, text) if file
        __check_serialization_size__(text)
        text
      end

      def deserialize_state(file_or_text)
        text = __serialization_text__(file_or_text.to_s)
        return nil unless text

        begin
          data = Lumo::LiteralReader.read(text)
          value = parse_serialization_data(data)
          tick = data.is_a?(Hash) ? data[:tick_count] : nil
          Kernel.tick_count = tick if tick.is_a?(Integer)
          value
        rescue Exception => e
          raise "Failed to eval: #{text}. #{e.message}.\nSerialization data may be corrupt."
        end
      end

      # True when both files were written. A state that would not read back
      # whole is not written at all: the previous save and its copies stay.
      def save_state
        text = __whole_text__(args.state, "game_state.txt")
        return false unless text

        copy = "#{SAVE_COPY_PREFIX}#{Time.now.to_i}.txt"
        copied = __save_text__(copy, text)
        saved = __save_text__("game_state.txt", text)
        __check_serialization_size__(text)
        __prune_save_copies__
        copied && saved
      end

      # Keeps the live state when there is nothing to load; true when a
      # saved state replaced it.
      def load_state
        state = deserialize_state("game_state.txt")
        if state.nil?
          Lumo.__log__(3, "* WARNING:\nThere is no saved state in game_state.txt to load; the game state is unchanged.\n")
          return false
        end
        args.state = state
        true
      end

      def parse_serialization_data(value)
        Lumo::Entity.parse_serialization_data(value)
      end

      private

      def __serialization_text__(argument)
        return argument if argument.start_with?("{") || argument.start_with?("[")

        text = read_file(argument)
        return text if text

        name = argument.strip
        return nil if name.end_with?(".txt") || name.end_with?(".dat") || name.end_with?(".rb")

        argument
      end

      # Written in one step, so a crash mid-save leaves the previous file.
      def __save_text__(file, text)
        saved = begin
          ffi_file.replace(file, text)
        rescue Exception
          false
        end
        if saved
          after_file_written(file)
          Lumo.__log__(2, "State with length of #{text.length} saved to file #{file}.")
        else
          reason = begin
            ffi_file.last_error
          rescue Exception
            "unknown reason"
          end
          Lumo.__log__(4, "* ERROR:\nThe state could not be saved to file #{file} (#{reason}); the file is unchanged.\n")
        end
        saved
      end

      # The text of a state that reads back whole, or nil after one line
      # naming the member that cannot be saved (nothing is written then).
      # A string is taken as text already serialized.
      def __whole_text__(state, file)
        return state if state.is_a?(String)

        state.__delete_thrash_count__! if state.respond_to?(:__delete_thrash_count__!)
        state.update_entity_keys_by_ref if state.respond_to?(:update_entity_keys_by_ref)
        root = args && state.equal?(args.state) ? "args.state" : "state"
        Lumo::LiteralWriter.write_whole(state, root)
      rescue Lumo::LiteralWriter::Unwritable => e
        kept = file ? "; nothing was written and #{file} is unchanged" : ""
        Lumo.__log__(4, "* ERROR: The state was not saved: #{e.message} cannot be written as saved data " \
                        "(keep numbers, strings, symbols, arrays, hashes and entities in the state, or give the " \
                        "class a serialize method that returns a hash)#{kept}.")
        nil
      end

      def __check_serialization_size__(text)
        $serialize_state_serialization_too_large = text.length > SERIALIZATION_SIZE_LIMIT
        return unless $serialize_state_serialization_too_large

        Lumo.__log__(2, <<~TEXT)
          * WARNING:
          The serialization result of lumo.serialize_state was larger than 20,000 characters. It's
          unlikely a string this large will deserialize correctly. You'll need to manually partition the object.

          For example, save the parts of the state to files of their own:

          #+begin_src
            args.lumo.serialize_state("save/player.txt", args.state.player)
            args.lumo.serialize_state("save/enemies.txt", args.state.enemies)
          #+end_src

          and read them back part by part:

          #+begin_src
            args.state.player = args.lumo.deserialize_state("save/player.txt")
            args.state.enemies = args.lumo.deserialize_state("save/enemies.txt")
          #+end_src

        TEXT
      end

      # The oldest timestamped copies go once there are more than kept.
      def __prune_save_copies__
        names = (list_files("") || []).select do |name|
          name.start_with?(SAVE_COPY_PREFIX) && name.end_with?(".txt") &&
            name[SAVE_COPY_PREFIX.length...-4].to_i.to_s == name[SAVE_COPY_PREFIX.length...-4]
        end
        excess = names.sort_by { |name| name[SAVE_COPY_PREFIX.length...-4].to_i }[0...-SAVE_COPIES_KEPT] || []
        excess.each do |name|
          begin
            delete_file(name)
          rescue Exception => e
            Lumo.__log__(3, "* WARNING:\nAn old save copy could not be removed: #{name} (#{e.message}).\n")
          end
        end
      rescue Exception => e
        Lumo.__log__(3, "* WARNING:\nOld save copies could not be listed: #{e.message}.\n")
      end
    end

    include SaveStateLoadState
  end
end
