# What an object turns into when the game state is written out: literal
# values stay themselves, engine objects that include Lumo::Serialize become
# hashes of their fields, anything else becomes nil with a one-time hint on
# how to make it serializable.
module Lumo
  module Serialize
    def serialize
      result = {}
      instance_variables.each do |name|
        value = instance_variable_get(name)
        next unless value
        key = name.to_s.delete("@").delete("=").to_sym
        result[key] = Lumo::Serialize.__value__(value)
      end
      result
    end

    def inspect
      serialize.to_s
    end

    # Native vector and matrix values are hashes that stay as they are.
    VECTOR_CLASSES = %w[Vec2 Vec3 Vec4 Mat2 Mat3 Mat4].freeze

    def self.__value__(value)
      return value if value.is_a?(Hash) && VECTOR_CLASSES.include?(value.class.name.to_s.split("::").last)
      return value.to_a if value.is_a?(Enumerable) && !value.is_a?(Hash)
      value.serialize
    end
  end

  module Help
    def self.serialization_help(klass)
      attributes = klass.respond_to?(:attributes) ? klass.attributes : []
      pairs = attributes.map { |name| "#{name}: #{name}" }.join(", ")
      literal = pairs.empty? ? "{ }" : "{ #{pairs} }"
      "* WARNING: #{klass} does not support serialization. Returning nil.\n" \
      "Please override the :serialize method and return a hash so that\n" \
      "the game state can be written out and read back:\n\n" \
      "#+begin_src\n" \
      "  class #{klass}\n" \
      "    def serialize\n" \
      "      #{literal}\n" \
      "    end\n\n" \
      "    def inspect\n" \
      "      serialize.to_s\n" \
      "    end\n\n" \
      "    def to_s\n" \
      "      serialize.to_s\n" \
      "    end\n" \
      "  end\n" \
      "#+end_src\n"
    end

    # Logged once per class, the first time such an object is serialized or
    # inspected.
    def self.__serialization_hint__(object)
      klass = object.class
      return if (klass.name || "").start_with?("Lumo::")
      Lumo.__log_once__([:serialization_help, klass.to_s], 2, serialization_help(klass))
    end
  end
end

class Object
  def serialize
    Lumo::Help.__serialization_hint__(self)
    nil
  end
end

# Literal values are their own serialization.
[String, Numeric, Hash, Array, Symbol, NilClass, TrueClass, FalseClass].each do |klass|
  klass.class_eval do
    def serialize
      self
    end
  end
end

class Class
  def serialize
    name.to_s
  end
end
