# Entity ids, the registry of strict entity classes, the entity factories and
# the process-wide object metadata table.
module Lumo
  # Both kinds of entity once answered #hash with their attributes; the
  # warning tells games that relied on it where the method went.
  module EntityHashWarning
    def hash
      Lumo.__log_once__([:hash_renamed_to_as_hash], 2,
                        "* WARNING:\nEntity#hash has been renamed to Entity#as_hash so as not to clober Object#hash. " \
                        "If you get a weird exception later on, this may end up being why (since now this function " \
                        "returns a fixnum and not a dictionary).\n")
      super
    end
  end

  class Entity
    @id = 0
    @strict_entities = {}

    class << self
      # Type => class derived from StrictEntity; reset empties it.
      attr_accessor :strict_entities

      # The counter starts at 0, so the first id handed out is 1.
      def id!
        @id += 1
      end

      def __reset_id__!
        @id = 0
      end

      # An attribute with one of these names stays data held by the entity
      # (read with `e[:name]`): an accessor would replace, for every entity
      # of the type, a method the runtime and the interpreter rely on.
      # Geometry helpers are not among them; a game may name attributes
      # after those.
      RESERVED_ATTRIBUTE_NAMES = %i[
        ! != == === =~ !~ __id__ __send__ class clone define_singleton_method dup enum_for eql? equal?
        extend freeze frozen? hash initialize initialize_copy inspect instance_eval instance_exec
        instance_of? instance_variable_defined? instance_variable_get instance_variable_set
        instance_variables is_a? itself kind_of? method method_missing methods nil? object_id
        private_methods protected_methods public_methods remove_instance_variable respond_to?
        respond_to_missing? send singleton_class singleton_method singleton_methods tap then to_enum
        to_s yield_self
      ].freeze

      # Answers are kept: the base class's methods do not change.
      def reserved_attribute_name?(name)
        name = name.to_sym
        cache = (@reserved_attribute_names ||= {})
        return cache[name] if cache.key?(name)

        cache[name] = __reserved_attribute_name__(name)
      rescue Exception
        true
      end

      def __reserved_attribute_name__(name)
        return true if RESERVED_ATTRIBUTE_NAMES.include?(name)
        return false if StrictEntity.method_defined?(:"#{name}=")

        # The interpreter lists private methods here too.
        StrictEntity.instance_methods(false).include?(name) ||
          Lumo::EntityHashWarning.instance_methods(false).include?(name)
      end

      def new_entity(entity_type, init_hash = nil, block = nil)
        entity = OpenEntity.new(entity_type)
        table = entity.__backing_hash__
        table[:entity_type] = entity_type
        table[:created_at] = Kernel.tick_count
        table[:global_created_at] = Kernel.global_tick_count
        init_hash.each { |key, value| table[key] = value } if init_hash
        block.call(entity) if block
        entity
      end

      def new_entity_strict(entity_type, init_hash = nil, block = nil)
        klass = @strict_entities[entity_type]
        unless klass
          init_hash ||= {}
          # A scratch open entity learns which attributes the block assigns,
          # so they become accessors of the generated class too.
          scratch = new_entity(entity_type, init_hash, block)
          names = init_hash.keys
          scratch.__backing_hash__.each_key { |key| names << key unless init_hash.key?(key) }
          klass = Class.new(StrictEntity)
          names.each { |name| klass.send(:attr_accessor, name) unless reserved_attribute_name?(name) }
          @strict_entities[entity_type] = klass
        end
        klass.new(entity_type, init_hash, block)
      end

      # The shared-reference bookkeeping of both entity kinds: every value
      # held by more than one attribute is recorded once, each further
      # attribute pointing at the first one that holds it. Plain values
      # (numbers, symbols, strings, nil, true, false) are never shared.
      def keys_by_ref(pairs)
        roots = {}
        result = {}
        pairs.each do |name, value|
          next if shared_reference_exempt?(value)
          id = value.__id__
          if roots.key?(id)
            result[name] = roots[id]
          else
            roots[id] = name
          end
        end
        result
      end

      private

      def shared_reference_exempt?(value)
        value.nil? || value == true || value == false || value.is_a?(Symbol) ||
          value.is_a?(Integer) || value.is_a?(Float) || value.is_a?(String)
      end
    end
  end

  # Lets a game hang a value on any object without touching the object.
  # Keyed by object id, so the entry follows the object, not its contents.
  class ObjectMetadata
    @table = {}

    class << self
      def with_meta(o, meta)
        key = o.metadata_object_id
        if @table.key?(key) && @table[key] != meta
          Lumo.__log__(2, "WARNING:\nObject:\n#{o}\n\nCurrent Metadata:\n#{@table[key]}\n\nNew Metadata:\n" \
                          "#{meta}\n\nThe object (details above) already has metadata associated with it and " \
                          "will be over written.\n\n")
        end
        @table[key] = meta
        o
      end

      def meta(o)
        @table[o.metadata_object_id]
      end

      def meta!(o)
        key = o.metadata_object_id
        return @table[key] if @table.key?(key)

        raise "* ERROR:\nNo metadata found for #{o} of type #{o.class}. Did the reference change?\n" \
              "Metadata is kept per object: a copy, a reloaded object or a deserialized state is a different object " \
              "and needs ~with_meta~ again.\n"
      end

      def __meta__
        @table
      end
    end
  end
end
