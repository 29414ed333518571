# Dot access on hashes: `h.speed` reads h[:speed] (nil when absent),
# `h.speed = 3` stores 3 under :speed, and `h.count_` reads :count where
# hashes have a `count` method of their own.
#
# The first use of a name defines a native field method of that name on
# Hash itself (Hash.__define_field_reader__ and __define_field_writer__), so
# later calls on any hash skip method_missing. Primitive hashes are made by
# the thousand every tick; one method per name, not a singleton class per
# hash, keeps them plain and the calls cheap.
module Lumo
  module HashDotAccess
    # Names that other code asks objects about with respond_to? (the draw
    # dispatch hands an object that answers draw_override its own drawing;
    # anything answering call passes for a procedure). Hashes still answer
    # them as fields, but they never become methods, so asking stays false.
    NEVER_DEFINED = %i[draw_override call].freeze

    FIRST_CHARACTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_"
    NAME_CHARACTERS = "#{FIRST_CHARACTERS}0123456789"

    class << self
      # The key a call of `name` with `argc` arguments reads or writes, or
      # nil when the call is not a field access: names ending in "?",
      # operators, more than one argument, a writer without its value, and
      # conversions (`to_i`, `to_str` ...), which a hash must go on refusing
      # rather than answer nil.
      def key_for(name, argc)
        text = name.to_s
        writer = text.end_with?("=")
        base = writer ? text[0..-2] : text
        return nil if base.start_with?("to_") || !field_name?(base)
        return nil if writer ? argc != 1 : argc > 1

        base = base[0..-2] if base.length > 1 && base.end_with?("_")
        base.to_sym
      end

      def define_field_method(name, key)
        return unless definable?(name)

        if name.to_s.end_with?("=")
          Hash.__define_field_writer__(name, key)
        else
          Hash.__define_field_reader__(name, key)
        end
      end

      private

      # A plain identifier, possibly ending in "!".
      def field_name?(text)
        text = text[0..-2] if text.end_with?("!")
        return false if text.empty? || !FIRST_CHARACTERS.include?(text[0])

        i = 1
        while i < text.length
          return false unless NAME_CHARACTERS.include?(text[i])
          i += 1
        end
        true
      end

      # Internal names are only ever answered through method_missing, like
      # the names above. The native definers exist once the engine has
      # defined its classes.
      def definable?(name)
        return false if NEVER_DEFINED.include?(name) || name.to_s.start_with?("__")

        Hash.respond_to?(:__define_field_reader__)
      end
    end
  end
end

class Hash
  def method_missing(name, *args, &block)
    key = block ? nil : Lumo::HashDotAccess.key_for(name, args.length)
    return super unless key

    Lumo::HashDotAccess.define_field_method(name, key)
    if name.to_s.end_with?("=")
      self[key] = args[0]
    else
      self[key]
    end
  end
end

class Hash
  # This interpreter's send hands method_missing stale values instead of
  # the arguments given, so `h.send(:speed=, 3)` on a name without its
  # field method yet would store garbage. Such a call goes to
  # method_missing directly.
  def send(name, *args, &block)
    return method_missing(name.to_sym, *args, &block) unless respond_to?(name)

    super
  end

  def __send__(name, *args, &block)
    return method_missing(name.to_sym, *args, &block) unless respond_to?(name)

    super
  end
end
