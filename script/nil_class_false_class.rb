# Auto-assignment through nil. Reading an unset attribute of an open entity
# answers nil (or false) "armed" with the entity's hash and the attribute's
# name; the next undefined method called on that nil builds what is missing
# (`args.state.player.x = 10` creates `player`) or completes `||=`.
#
# Only the most recent arming is active, and it is dropped as soon as it can
# no longer be meant: when the attribute is written, when the simulation step
# it was armed in has passed, and on reset. A call on nil after that is an
# ordinary undefined-method error, never forwarded to whatever the attribute
# holds by then.
module Lumo
  module NilClassFalseClass
    # Invocations of one method on one entity's unset attribute: a warning
    # at the 4th, an error past the 5th.
    THRASH_WARNING_COUNT = 4
    THRASH_LIMIT = 5

    @armed = nil

    class << self
      def assign_method_missing(value, hash, name, counts)
        @armed = { value: value, hash: hash, name: name, counts: counts, at: Kernel.global_tick_count }
        nil
      end

      def unassign_method_missing
        @armed = nil
        nil
      end

      def armed
        @armed
      end

      # Called for every attribute write: a write to the armed attribute
      # ends the arming, and so does writing nil anywhere.
      def __attribute_written__(hash, name, value)
        armed = @armed
        return if armed.nil?

        @armed = nil if value.nil? || (armed[:hash].equal?(hash) && armed[:name] == name)
      end

      # The armed record that applies to a call on `receiver`, or nil.
      def __armed_for__(receiver)
        armed = @armed
        return nil if armed.nil? || $disable_nil_coersion
        return nil unless armed[:value].equal?(receiver)

        if armed[:at] != Kernel.global_tick_count || armed[:hash][armed[:name]]
          @armed = nil
          return nil
        end
        armed
      end

      def __count__(armed, m, args)
        return if m == :[] || m == :[]=

        counts = armed[:counts]
        count = (counts[m] || 0) + 1
        counts[m] = count
        name = armed[:name]
        if count == THRASH_WARNING_COUNT
          stack = caller.map { |entry| "** #{entry}" }.join("\n")
          Lumo.__log__(2, "* WARNING: Method invocation on a nil value detected.\nThe method #{m} with args #{args} " \
                          "was invoked on #{name} within args.state, but #{name} has a\nvalue of nil (the invocation " \
                          "of #{m} was suppressed). Consider setting\na default value for #{name} to avoid null " \
                          "reference exceptions later on.\"\n\n#{stack}")
        elsif count > THRASH_LIMIT
          @armed = nil
          raise "* ERROR:\nThe method #{m} was invoked on #{name} within args.state, but #{name} has\n" \
                "a value of nil. The temporary coersion of this nil value, has reached it's\n" \
                "invocation limit (you've called this function a lot and should probably\n" \
                "set a default value for #{name}).\n\nHere is the details:\n\n" \
                "object:\n#{armed[:hash]}\n\nmember: [#{m}]\nattribute: [#{name}].\n\n" \
                "Set a default value for this property.\n\n"
        end
      end

      # This interpreter's send drops the arguments of a call that ends in
      # the receiver's method_missing, so such a call is made to
      # method_missing itself.
      def __forward__(receiver, m, args)
        if receiver.respond_to?(m, true)
          receiver.__send__(m, *args)
        else
          receiver.__send__(:method_missing, m, *args)
        end
      end

      def __ambiguous_indexer_help__(name)
        "* ERROR: Ambiguous indexor invocation.\nI can't initialize ~:#{name}~ with a default value on your behalf " \
        "because I don't know if\nthe property is meant to represent an ~Array~ or a ~Hash~.\n\n" \
        "** POSSIBLE SOLUTIONS:\n" \
        "If ~#{name}~ is meant to be an ~Array~, initialize it first:\n  #{name} ||= []\n" \
        "If ~#{name}~ is meant to be a ~Hash~, initialize it first:\n  #{name} ||= {}\n" \
        "If ~#{name}~ is meant to be an entity, initialize it first:\n  #{name} ||= args.state.new_entity(:#{name})\n"
      end
    end

    def method_missing(m, *args, &block)
      armed = NilClassFalseClass.__armed_for__(self)
      return super if armed.nil?

      table = armed[:hash]
      name = armed[:name]
      if m == :+ || m == :- || m == :* || m == :/ || block || args.length > 2
        Lumo.__log__(2, "* Warning: Method invoked with block.\nThe method #{m} was invoked on #{name} within " \
                        "args.state, but #{name} has\na value of nil.\n\nHere are the details:\n\n" \
                        "object:\n#{table}\n\n" \
                        "member: [#{m}]\nattribute: [#{name}].\n\nSet a default value for this property or you " \
                        "might get an exception later on.\n")
        NilClassFalseClass.unassign_method_missing
        NilClassFalseClass.__count__(armed, m, args)
        return nil
      end

      NilClassFalseClass.__count__(armed, m, args)
      NilClassFalseClass.unassign_method_missing

      # The write half of `e.name ||= value`.
      text = m.to_s
      if text.end_with?("=") && args.length == 1 && text.chomp("=") == name.to_s
        table[name] = args[0]
        return args[0]
      end

      if m == :[] && !args[0].is_a?(Symbol)
        help = NilClassFalseClass.__ambiguous_indexer_help__(name)
        puts help
        begin
          return super
        rescue NoMethodError => e
          raise NoMethodError.new("#{help}\n#{e.message}", m, args)
        end
      end

      table[name] = OpenEntity.new(name) unless table[name]
      NilClassFalseClass.__forward__(table[name], m, args)
    end

    # Drops any pending auto-assignment (reset calls this on nil).
    def unassign_method_missing
      NilClassFalseClass.unassign_method_missing
    end
  end
end

class NilClass
  include Lumo::NilClassFalseClass
end

class FalseClass
  include Lumo::NilClassFalseClass
end
