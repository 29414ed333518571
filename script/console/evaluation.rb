# Running the command in the prompt: quit words, ":name" console commands,
# and Ruby, whose result (or exception) is printed into the log.
module Lumo
  class Console
    QUIT_COMMANDS = ["quit", ":wq", ":q!", ":q", ":wqa"].freeze
    PUBLISH_PREFIXES = ["./korvex-publish", ".\\korvex-publish", "korvex-publish"].freeze
    PUBLISH_TEXT = "* INFO:\nIt looks like you are trying to publish your game. The korvex-publish\n" \
                   "command must be run from your terminal (not the Korvex Console).\n"

    # The console's own methods a ":name" command may call. Nothing else is
    # reachable that way: ":instance_eval" or ":exit!" are not commands.
    COLON_COMMANDS = %i[clear hide close show open toggle scroll_up_full scroll_down_full scroll_up_half
                        scroll_down_half scroll_to_bottom save_history load_history enable disable].freeze

    def eval_the_set_command
      # Whatever put a command in the prompt, a locked console runs none.
      return nil if locked?

      command = @prompt.current_input_str.strip
      return nil if command.empty?

      scroll_to_bottom
      @prompt.clear
      remember_command(command)
      reset_history_browsing
      if QUIT_COMMANDS.include?(command)
        $lumo.request_quit if $lumo
      elsif PUBLISH_PREFIXES.any? { |prefix| command.start_with?(prefix) }
        puts "-> #{command}"
        puts PUBLISH_TEXT
      elsif command.start_with?(":")
        run_colon_command(command)
      else
        evaluate_ruby(command)
      end
      nil
    end

    private

    def run_colon_command(command)
      name = command[1..-1].strip.gsub("-", "_").to_sym
      if COLON_COMMANDS.include?(name)
        __send__(name)
      else
        puts "* ERROR: :#{name} is not a console command. The commands are: " \
             "#{COLON_COMMANDS.map { |c| ":#{c.to_s.gsub('_', '-')}" }.join(', ')}."
      end
    end

    def evaluate_ruby(command)
      puts "-> #{command}"
      @last_command = command
      result = Lumo::ConsoleEvaluator.evaluate(command)
      @last_command_errored = false
      print_result(command, result)
    rescue Exception => e
      @last_command_errored = true
      print_command_exception(e)
    end

    def print_result(command, result)
      if result.nil?
        puts "=> nil"
      elsif result == :console_silent_eval
        nil
      elsif result.is_a?(String) && result.start_with?("* ") && command.include?("docs")
        puts "=>\n#{result}"
      else
        puts "=> #{result}"
      end
    end

    def print_command_exception(e)
      message = Lumo.__exception_message__(e)
      print_docs_matches_for(e) if message.include?("wrong number of arguments")
      puts "* EXCEPTION: #{message}"
      trace = Lumo.__exception_backtrace__(e)
      puts __pretty_print_backtrace__(e) unless trace.empty? || trace[0].to_s.start_with?("(eval)")
    end

    # This interpreter's arity message names no method; the method is the
    # one the first backtrace entry is in.
    def print_docs_matches_for(e)
      name = wrong_arity_method_name(e)
      return if name.empty?

      matches = Lumo::ConsoleEvaluator.docs_matches(name)
      return if matches.empty?

      puts matches.join("\n")
      puts "* INFO: #{matches.size} matches(s) found in DOCS for ~#{name}~ (see above).\n" \
           "You can search the documentation yourself with ~docs_search \"#{name}\"~.\n"
    end

    def wrong_arity_method_name(e)
      head = e.message.to_s.split(":")[0].to_s
      unless head.include?("wrong number of arguments")
        return head.delete("'").delete("\"").delete(" ")
      end

      entry = (e.backtrace || [])[0].to_s
      marker = entry.index(":in ")
      marker ? entry[(marker + 4)..-1].strip : ""
    end
  end
end
