# Turning saved data back into entities: a hash that carries an
# `entity_id` was an entity when it was saved (a strict one when it also
# carries `entity_strict`), and comes back as one, with attributes that
# shared one object sharing one again.
module Lumo
  class Entity
    class << self
      def parse_serialization_data(value)
        if value.is_a?(Hash) && value[:entity_id]
          entity = if value[:entity_strict]
                     new_entity_strict(value[:entity_name], value)
                   else
                     OpenEntity.new
                   end
          entity.load_entity_data!(value)
        elsif value.is_a?(Array)
          value.map { |element| parse_serialization_data(element) }
        else
          value
        end
      end

      # Entities made after a load must not reuse the ids of loaded ones.
      def __note_loaded_id__(id)
        @id = id if id.is_a?(Integer) && id > @id
      end
    end

    # Shared by both kinds of entity.
    module LoadEntityData
      def load_entity_data!(data)
        self.entity_id = Entity.id!
        data.each do |key, value|
          __prepare_attribute__(key)
          self[key] = Entity.parse_serialization_data(value)
        end
        refs = data[:entity_keys_by_ref]
        if refs.is_a?(Hash)
          refs.each do |other, main|
            __prepare_attribute__(other)
            self[other] = self[main]
          end
        end
        Entity.__note_loaded_id__(self.entity_id)
        self
      rescue Exception => e
        raise "* ERROR:\nFailed to load entity data from:\n\n#+begin_src\n#{data}\n#+end_src\n\n" \
              "The save data looks to be corrupt.\n\n** INNER EXCEPTION:\n#{e}\n"
      end

      def parse_serialization_data(value)
        Entity.parse_serialization_data(value)
      end
    end
  end

  class OpenEntity
    include Entity::LoadEntityData

    def self.parse_serialization_data(value)
      Entity.parse_serialization_data(value)
    end

    private

    def __prepare_attribute__(key); end
  end

  class StrictEntity
    include Entity::LoadEntityData

    def self.parse_serialization_data(value)
      Entity.parse_serialization_data(value)
    end

    private

    # A saved attribute the type's class does not know yet becomes one.
    def __prepare_attribute__(key)
      return if respond_to?(:"#{key}=") || Entity.reserved_attribute_name?(key)

      self.class.send(:attr_accessor, key)
    end
  end
end
