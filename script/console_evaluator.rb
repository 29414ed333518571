# The console's scratch context. This interpreter has no bindings, so the
# local variables of one command are kept in the locals hash and declared
# again at the start of the next: "x = 5" then "x + 1" gives 6, and "_" is
# always the last value.
module Lumo
  class ConsoleEvaluator
    # Classes whose public methods make up the searchable documentation.
    DOCUMENTED_CLASSES = %w[Lumo::Runtime Lumo::Args Lumo::Console Lumo::Outputs Lumo::Inputs
                            Lumo::Keyboard Lumo::Mouse Lumo::Geometry Lumo::Easing Lumo::Layout].freeze

    class << self
      def locals
        @locals ||= {}
      end

      def args
        $args
      end

      def lumo
        $lumo
      end

      def state
        $state
      end

      def wizards
        $wizards
      end

      def evaluate(cmd)
        __console_run__(source_for(cmd))
      end

      # Evaluates text with the saved locals in view without keeping
      # anything (tab completion looks at objects this way).
      def peek(text)
        __console_run__("#{declarations}#{text}\n")
      end

      # The names a command assigns, found by compiling it inside a branch
      # that never runs: the command itself does not run.
      def assigned_names(cmd)
        __console_run__("if false\n#{cmd}\nend\nlocal_variables").reject do |name|
          name.to_s.start_with?("__console")
        end
      end

      def source_for(cmd)
        names = (assigned_names(cmd) + locals.keys + [:_]).uniq
        stores = names.map { |name| "locals[#{name.inspect}] = #{name}\n" }.join
        "#{declarations}locals[:args] ||= $args\nlocals[:lumo]  ||= $lumo\n" \
          "begin\n_ = begin\n#{cmd}\nend\nensure\n#{stores}end\n"
      end

      def docs
        "* DOCS: Documented classes\n#{DOCUMENTED_CLASSES.map { |name| "** #{name}" }.join("\n")}\n" \
          "Search them with ~docs_search \"word\"~."
      end

      def docs_search(words = nil, &block)
        terms = words.to_s.split(" ")
        matches = documented_methods.select do |entry|
          block ? block.call(entry) : terms.all? { |term| entry.include?(term) }
        end
        "* DOCS SEARCH: #{matches.size} match(es) for #{words.inspect}\n#{matches.map { |m| "** #{m}" }.join("\n")}"
      end
      alias search docs_search

      # "Class#method" entries whose method is named exactly name.
      def docs_matches(name)
        documented_methods.select { |entry| entry.split("#")[1] == name }
      end

      def export_docs!
        text = documented_methods.join("\n")
        $lumo.write_file_root("docs/docs.txt", text) if $lumo
        "docs/docs.txt"
      end

      def documented_methods
        @documented_methods ||= DOCUMENTED_CLASSES.flat_map do |name|
          klass = name.split("::").inject(Object) { |scope, part| scope.const_defined?(part) ? scope.const_get(part) : nil }
          next [] unless klass

          methods = (klass.instance_methods - Object.instance_methods) + klass.singleton_methods
          methods.reject { |m| m.to_s.start_with?("__") }.sort.map { |m| "#{name}##{m}" }
        end
      end

      private

      def declarations
        locals.keys.map { |name| "#{name} = locals[#{name.inspect}]\n" }.join
      end

      # The one local variable here is what the evaluated text can see of
      # this method: commands cannot reach the console's own variables.
      def __console_run__(__console_source__)
        instance_eval(__console_source__)
      end
    end
  end
end
