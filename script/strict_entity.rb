# The base of the per-type classes made by `new_entity_strict`: a fixed set
# of attributes, each an instance variable with an accessor. Anything else
# is refused instead of being created on the fly.
module Lumo
  class StrictEntity
    include Lumo::Geometry
    include Lumo::EntityHashWarning

    attr_accessor :entity_id, :entity_name, :entity_strict, :created_at, :created_at_elapsed,
                  :global_created_at_elapsed, :entity_type, :entity_keys_by_ref

    def initialize(name, init_hash = nil, block = nil)
      @entity_id = Entity.id!
      @entity_name = name
      @entity_type = name
      @created_at = Kernel.tick_count
      # Holds the global tick at creation; the reader of the same name
      # answers the elapsed value.
      @global_created_at_elapsed = Kernel.global_tick_count
      @entity_strict = true
      @entity_keys_by_ref = {}
      init_hash.each { |key, value| instance_variable_set("@#{key}", value) } if init_hash
      block.call(self) if block
    end

    def created_at_elapsed
      Kernel.tick_count - @created_at
    end

    def global_created_at_elapsed
      Kernel.global_tick_count - @global_created_at_elapsed
    end

    def method_missing(name, *args, &block)
      property = name.to_s.chomp("=")
      raise NoMethodError.new(
        "* ERROR:\nThe *strict* entity with name :#{@entity_name} doesn't have the property #{property}. " \
        "When converting\n" \
        "an entity to a strict entity (going from \"args.state.new_entity\" to \"args.state.new_entity_strict\"),\n" \
        "all possible properties must be defined when the entity was originially created. Make sure\n" \
        "#{property} is defined within args.state.new_entity_strict(:#{@entity_name}) do ... end.\n\n",
        name
      )
    end

    def [](key)
      return instance_variable_get("@#{key}") if Entity.reserved_attribute_name?(key)

      send(key)
    end

    def []=(key, value)
      return instance_variable_set("@#{key}", value) if Entity.reserved_attribute_name?(key)

      send("#{key}=", value)
    end

    def set!(key, value)
      self[key] = value
    end

    def as_hash
      self
    end

    def to_hash
      update_entity_keys_by_ref
      __instance_variable_pairs__
    end

    def inspect
      to_hash.inspect
    end

    # The literal text of the attributes, as saved state holds it.
    def to_s
      update_entity_keys_by_ref
      LiteralWriter.write(self)
    end

    # The attributes by name, without recomputing the shared references.
    def __attribute_pairs__
      __instance_variable_pairs__
    end

    def update_entity_keys_by_ref
      @entity_keys_by_ref = {}
      pairs = __instance_variable_pairs__.reject { |key, _| key == :entity_keys_by_ref }
      @entity_keys_by_ref = Entity.keys_by_ref(pairs)
    end

    def clear!
      instance_variables.each { |name| instance_variable_set(name, nil) }
      self
    end

    # A registered entity type answers for entities of that type, so
    # `e.is_a?(:enemy)` is true for enemies and false for players.
    def is_a?(klass)
      return klass == @entity_type if Entity.strict_entities.key?(klass)

      super
    end

    def attributes=(*)
      raise "* ERROR: You cannot use the property ~attributes~ for an object under ~args.state~ because it " \
            "would overwrite ~Object::attributes~. Please pick a different property name."
    end

    def __delete_thrash_count__!
      nil
    end

    private

    # In declaration order (base attributes, then the type's own), so the
    # first of two attributes sharing a value is always the one recorded;
    # the interpreter's instance-variable table has no order of its own.
    def __instance_variable_pairs__
      order = __attribute_order__
      names = instance_variables.map { |name| name.to_s[1..-1].to_sym }
      names = names.sort_by { |name| [order.index(name) || order.size, name.to_s] }
      pairs = {}
      names.each { |name| pairs[name] = instance_variable_get("@#{name}") }
      pairs
    end

    def __attribute_order__
      base = StrictEntity.respond_to?(:attributes) ? StrictEntity.attributes : []
      own = self.class.respond_to?(:attributes) ? self.class.attributes : []
      (base + own).uniq
    end
  end
end
