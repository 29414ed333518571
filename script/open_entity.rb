# The hash-backed entity behind args.state: any attribute comes into being
# when it is first written, and reading one that is still unset arms nil so
# that `args.state.player.x ||= 100` can build the missing parts.
module Lumo
  # Reopened (not defined) here so entities can mix the geometry helpers in
  # whichever of the two files loads first.
  module Geometry
  end

  class OpenEntity
    include Lumo::Geometry
    include Lumo::EntityHashWarning

    # Bookkeeping keys that `attributes` leaves out.
    RESERVED_KEYS = [:entity_id, :entity_type, :__thrash_count__, :entity_name, :created_at,
                     :global_created_at].freeze

    attr_accessor :__touched__, :__contains_array_indexers__

    alias __original_eq_eq__ ==

    class << self
      # Attribute methods live on the class: after its first use a name is a
      # direct method for every open entity, without the fallback.
      def __define_reader__(name)
        define_method(name) { __read_attribute__(name) } unless method_defined?(name)
      end

      def __define_writer__(name)
        name = name.to_sym
        writer = "#{name}="
        define_method(writer) { |value| __write_attribute__(name, value) } unless method_defined?(writer)
      end
    end

    def initialize(name = nil)
      @hash = {}
      @hash[:entity_id] = Entity.id!
      @hash[:entity_name] = name if name
      @hash[:entity_keys_by_ref] ||= {}
      @__touched__ = false
      @__contains_array_indexers__ = false
    end

    def method_missing(name, *args, &block)
      text = name.to_s
      if block || name == :+ || name == :- || name == :/ || name == :* || args.length > 2 ||
         text.end_with?("!") || text.end_with?("?")
        return super
      end

      if args.empty?
        OpenEntity.__define_reader__(name)
        return __read_attribute__(name)
      end

      if args.length == 1 && text.include?("=")
        attribute = text.delete("=").to_sym
        OpenEntity.__define_writer__(attribute)
        return __write_attribute__(attribute, args[0])
      end

      nil
    end

    # This interpreter's send drops the arguments of a call that ends in
    # method_missing, which would store nil on the first
    # `entity.send("#{name}=", value)` of an attribute.
    def send(name, *args, &block)
      respond_to?(name, true) ? super : method_missing(name.to_sym, *args, &block)
    end

    def __send__(name, *args, &block)
      respond_to?(name, true) ? super : method_missing(name.to_sym, *args, &block)
    end

    # Body of every generated reader.
    def __read_attribute__(name)
      @__touched__ = true
      value = @hash[name]
      __arm__(value, name) unless value
      value
    end

    # Body of every generated writer.
    def __write_attribute__(name, value)
      @__touched__ = true
      NilClassFalseClass.__attribute_written__(@hash, name, value)
      @hash[name] = value
    end

    # The hash without the warning that `as_hash` may give; for the
    # runtime's own code.
    def __backing_hash__
      @hash
    end

    def [](key)
      value = @hash[key]
      __arm__(value, key) unless value
      value
    end

    def []=(key, value)
      @__contains_array_indexers__ = true if key.is_a?(Integer) && !@hash[key]
      NilClassFalseClass.__attribute_written__(@hash, key, value)
      @hash[key] = value
    end

    def as_hash
      if @__contains_array_indexers__ && !@__array_indexers_reported__
        @__array_indexers_reported__ = true
        Lumo.__log__(2, "* IMPORTANT:\nThis dynamic entity contains array indexers. You may want to use attributes " \
                        "instead of the hash function to exclude reserved keys which are not numeric.\n\n")
      end
      @hash
    end

    def attributes
      @hash.reject { |key, _| RESERVED_KEYS.include?(key) }
    end

    def attributes=(*)
      raise "* ERROR: You cannot use the property ~attributes~ for an object under ~args.state~ because it " \
            "would overwrite ~Object::attributes~. Please pick a different property name."
    end

    def set!(key, value)
      keys = key.is_a?(Array) ? key : [key]
      keys.each do |k|
        name = k.to_sym
        NilClassFalseClass.__attribute_written__(@hash, name, value)
        @hash[name] = value
      end
      value
    end

    def merge(*others)
      others.inject(@hash.dup) { |result, other| result.merge(other) }
    end

    def entity_id
      @hash[:entity_id]
    end

    def entity_id=(value)
      @hash[:entity_id] = value
    end

    # The stored `id` attribute, not the nil every other object answers.
    OpenEntity.__define_reader__(:id)

    def ==(other)
      return true if equal?(other)
      return entity_id == other if other.is_a?(Numeric)

      nil
    end

    def created_at_elapsed
      Kernel.tick_count - @hash[:created_at]
    end

    def global_created_at_elapsed
      Kernel.global_tick_count - @hash[:global_created_at]
    end

    def old?
      lifetime = @hash[:lifetime]
      return false unless lifetime.is_a?(Numeric)

      created_at_elapsed > lifetime
    end

    # Whether the entity was created in the given game tick (the current one
    # by default).
    def new?(tick_count_override = nil)
      @hash[:created_at] == (tick_count_override || Kernel.tick_count)
    end

    def clear!
      @hash.clear
      self
    end

    def inspect
      @hash.inspect
    end

    # An entity drawn from a mixed collection says what it is through its
    # own attribute; Object#primitive_marker would answer first otherwise.
    def primitive_marker
      @hash[:primitive_marker]
    end

    # The literal text of the attributes, as saved state holds it.
    def to_s
      update_entity_keys_by_ref
      LiteralWriter.write(self)
    end

    def update_entity_keys_by_ref
      @hash[:entity_keys_by_ref] = {}
      pairs = @hash.reject { |key, _| key == :entity_keys_by_ref || RESERVED_KEYS.include?(key) }
      @hash[:entity_keys_by_ref] = Entity.keys_by_ref(pairs)
    end

    def __delete_thrash_count__!
      # An entity may hold itself, directly or further down.
      return nil if @__deleting_thrash_count__

      @__deleting_thrash_count__ = true
      begin
        @hash.delete(:__thrash_count__)
        @hash.each_value do |value|
          value.__delete_thrash_count__! if value.respond_to?(:__delete_thrash_count__!)
        end
      ensure
        @__deleting_thrash_count__ = false
      end
      nil
    end

    # Dotted paths of every attribute, nearest first, for the console.
    def autocomplete_methods
      result = []
      seen = {}
      queue = [["", self]]
      until queue.empty?
        prefix, entity = queue.shift
        next if seen[entity.__id__]

        seen[entity.__id__] = true
        table = entity.is_a?(OpenEntity) ? entity.__backing_hash__ : entity.as_hash
        table = table.to_hash if !table.is_a?(Hash) && table.respond_to?(:to_hash)
        next unless table.is_a?(Hash)

        table.each do |key, value|
          next if RESERVED_KEYS.include?(key)

          path = "#{prefix}#{key}"
          result << path.to_sym
          queue << ["#{path}.", value] if value.respond_to?(:as_hash)
        end
      end
      result
    end

    def new_entity(entity_type, init_hash = nil, &block)
      Entity.new_entity(entity_type, init_hash, block)
    end

    def new_entity_strict(entity_type, init_hash = nil, &block)
      Entity.new_entity_strict(entity_type, init_hash, block)
    end

    def with_meta(o, meta)
      ObjectMetadata.with_meta(o, meta)
    end

    def meta(o)
      ObjectMetadata.meta(o)
    end

    def meta!(o)
      ObjectMetadata.meta!(o)
    end

    def __meta__
      ObjectMetadata.__meta__
    end

    private

    # An unset attribute answers nil (or false) armed to build what is
    # missing on the next call made on it.
    def __arm__(value, name)
      return if $disable_nil_coersion

      NilClassFalseClass.unassign_method_missing
      counts = (@hash[:__thrash_count__] ||= {})
      NilClassFalseClass.assign_method_missing(value, @hash, name, counts)
    end
  end
end
