# Hash additions for game code: fixed field accessors, merging with
# entities, copies, rectangle shifts, entities from hashes and the refusal
# of arithmetic on hashes. The primitive field readers are with the
# primitives, dot access and the pretty format in hash/.
class Hash
  %i[at s area hypotenuse].each do |field|
    define_method(field) { self[field] }
  end

  %i[at area hypotenuse].each do |field|
    define_method(:"#{field}=") { |value| self[field] = value }
  end

  def to_hash
    self
  end

  def as_hash
    self
  end

  alias __merge_core__ merge
  alias __merge_in_place_core__ merge!

  # An entity (anything answering as_hash) merges as its hash.
  def merge(other, &block)
    __merge_core__(Hash.__mergeable__(other), &block)
  end

  def merge!(other, &block)
    __merge_in_place_core__(Hash.__mergeable__(other), &block)
  end

  def self.__mergeable__(other)
    !other.is_a?(Hash) && other.respond_to?(:as_hash) ? other.as_hash : other
  end

  def <<(other)
    merge!(other)
  end

  def >>(other)
    other.merge!(self)
  end

  # A new hash of other's pairs, overridden by this hash's own.
  def into(other)
    return super unless other.is_a?(Hash)

    other.merge(self)
  end

  # A deep copy: array and hash values are copied with their own copy.
  def copy
    result = {}
    each { |key, value| result[key] = value.is_a?(Array) || value.is_a?(Hash) ? value.copy : value }
    result
  end

  def shift_rect(dx, dy)
    merge(x: (x || 0) + dx, y: (y || 0) + dy)
  end

  def rect_shift_right(dx)
    shift_rect(dx, 0)
  end

  def rect_shift_up(dy)
    shift_rect(0, dy)
  end

  def new_entity(entity_type, &block)
    Lumo::Entity.new_entity(entity_type, self, block)
  end

  def new_entity_strict(entity_type, &block)
    Lumo::Entity.new_entity_strict(entity_type, self, block)
  end

  # Arithmetic on a hash is always a mistake (usually on a primitive); say
  # so plainly instead of reading a field named "+".
  %i[+ - * /].each do |operator|
    define_method(operator) do |*_args|
      raise NoMethodError.new("Undefined method `#{operator}' for #{inspect}:Hash", operator)
    end
  end
end
