# Completion candidates for the developer server's editor: the names that
# may follow the word before the cursor. The page filters them further as
# the developer types.
module Lumo
  class Runtime
    module Autocomplete
      IGNORED_NAMES = %w[def end entity_keys_by_ref entity_name as_hash clear! created_at_elapsed entity_id
                         entity_id= tick_count= global_created_at_elapsed load_entity_data! meta meta! new? old?
                         __original_eq_eq__ set! update_entity_keys_by_ref with_meta].freeze
      IGNORED_WORDS = %w[lumo false true args suppress_mailbox end].freeze

      def suggest_autocompletion(index:, text:)
        parsed = autocomplete_parse(index: index, text: text)
        return [] unless parsed
        word = parsed[:word]
        return [] if word.start_with?("#")
        if word.end_with?(".")
          suggestions = autocomplete_after_dot(parsed[:dot])
          return suggestions if suggestions
          return autocomplete_state_walk(parsed[:dots])
        end
        autocomplete_words(parsed[:text])
      end

      def autocomplete_parse(opts)
        text = opts[:text]
        text = read_file(opts[:file]).to_s if opts[:file] && text.nil?
        text = text.to_s
        index = opts[:index].to_i
        sum = 0
        lines = text.lines.map { |line| { text: line, sum: (sum += line.length) } }
        cursor = lines.find { |line| line[:sum] >= index }
        return nil unless cursor
        previous = lines.select { |line| line[:sum] < index }.last || { text: "", sum: 0 }
        column = index - previous[:sum]
        word = cursor[:text][0, column].to_s.strip
        token = word.split(" ").last.to_s
        dots = token.split(".").flat_map { |piece| split_brackets(piece) }
        { text: text, word: word, token: token, dots: dots, dot: dots.last.to_s }
      end

      def autocomplete_filter_methods(keys, *ignores)
        ignored = IGNORED_NAMES + ignores.flatten.map(&:to_s)
        result = []
        keys.each do |key|
          name = key.to_s
          next if name.include?("\"") || name.include?(",") || name.start_with?("'") || name.start_with?("#")
          next if ignored.include?(name)
          next if name == name.to_i.to_s
          result << name unless result.include?(name)
        end
        result
      end

      private

      def split_brackets(piece)
        pieces = [""]
        piece.each_char do |c|
          if "[]()".include?(c)
            pieces << ""
          else
            pieces[-1] += c
          end
        end
        pieces
      end

      def autocomplete_after_dot(dot)
        target = case dot
                 when "args" then args
                 when "inputs" then args.inputs
                 when "geometry" then args.geometry
                 when "outputs" then args.outputs
                 when "layout" then args.layout
                 when "keyboard" then args.inputs.keyboard
                 when "key_down" then args.inputs.keyboard.key_down
                 when "key_up" then args.inputs.keyboard.key_up
                 when "state" then args.state
                 when "fn" then args.fn
                 when "$lumo", "lumo" then self
                 when "mouse" then args.inputs.mouse
                 when "click" then return %w[x y point]
                 end
        return autocomplete_filter_methods(target.autocomplete_methods) if target
        first = dot.bytes.first
        if first && first >= 65 && first <= 90 && Object.const_defined?(dot)
          return Object.const_get(dot).autocomplete_methods.map(&:to_s)
        end
        nil
      rescue Exception
        nil
      end

      def autocomplete_state_walk(dots)
        at = dots.index("state")
        target = args.state
        (at ? dots[(at + 1)..-1] : []).each do |name|
          next if name.empty?
          break target = nil unless target.respond_to?(:as_hash)
          target = target.send(name)
        end
        return [] if target.nil?
        if target.respond_to?(:as_hash)
          autocomplete_filter_methods(target.as_hash.keys)
        else
          autocomplete_filter_methods(target.autocomplete_methods)
        end
      rescue Exception
        []
      end

      def autocomplete_words(text)
        kept = text.lines.reject { |line| line.strip.start_with?("#") }.map { |line| line.split("#", 2)[0] }.join
        "[]().=".each_char { |c| kept = kept.gsub(c, " ") }
        kept = kept.gsub(":", "")
        autocomplete_filter_methods(kept.split(" "), *IGNORED_WORDS)
      end
    end

    include Autocomplete
  end
end
