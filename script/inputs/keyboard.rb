# The game's keyboard: keys pressed in this tick, held, and released in this
# tick, filled by the input bridge and moved along by the tick pipeline.
#
# It also remembers, per key code, which names each key that is down has
# set, so that the release clears exactly those even when the modifiers
# changed in between (Shift down, 1 down, Shift up, 1 up must release "!").
module Lumo
  class Keyboard
    attr_accessor :key_down, :key_held, :key_up, :has_focus

    # The names that come from modifier bits rather than from the key itself.
    MODIFIER_NAMES = %i[alt meta control shift].freeze
    # Entries that always describe the last key pressed.
    LAST_KEY_NAMES = %i[char raw_key].freeze

    def initialize
      @key_down = KeyboardKeys.new
      @key_held = KeyboardKeys.new
      @key_up = KeyboardKeys.new
      @has_focus = false
      __forget_keys_down__
    end

    # The arrows and directions read the released and held tables: false in
    # the tick a key first goes down, true through the tick it comes up.
    def left
      key_up.left || key_held.left || a
    end

    def right
      key_up.right || key_held.right || d
    end

    def up
      key_up.up || key_held.up || w
    end

    def down
      key_up.down || key_held.down || s
    end

    def left_arrow
      key_up.left || key_held.left
    end

    def right_arrow
      key_up.right || key_held.right
    end

    def up_arrow
      key_up.up || key_held.up
    end

    def down_arrow
      key_up.down || key_held.down
    end

    # Its own reader, since p is also the interpreter's print function.
    def p
      key_down.p || key_held.p
    end

    def key
      down = key_down.truthy_keys
      held = key_held.truthy_keys
      { down: down, held: held, down_or_held: (down + held).uniq, up: key_up.truthy_keys }
    end
    alias keys key

    def clear
      key_down.clear
      key_held.clear
      key_up.clear
      __forget_keys_down__
      nil
    end

    def serialize
      { key_up: key_up.serialize, key_held: key_held.serialize, key_down: key_down.serialize, has_focus: has_focus }
    end
    alias inspect serialize

    def to_s
      serialize.to_s
    end

    # Called by the bridge for every key-down event (repeats included) with
    # the event's names. A modifier name (shift, control …) belongs to the
    # modifier key that set it; a key pressed with the modifier takes it
    # only when no modifier key that is down holds it.
    def remember_key_down(raw_key, names)
      owned = @names_by_key_down[raw_key] || []
      modifier_key = KeyboardKeys.modifier_key?(raw_key)
      names.each do |name|
        next if owned.include?(name)
        next if !modifier_key && MODIFIER_NAMES.include?(name) && __held_by_other_key__?(name, raw_key)

        owned << name
      end
      @names_by_key_down[raw_key] = owned
      @last_key_down = raw_key
      # The key now owns char and raw_key: an earlier key's release in the
      # same tick must not clear them before the game reads them.
      LAST_KEY_NAMES.each { |name| key_up.clear_key(name) if key_up.__send__(name) }
      nil
    end

    # Called by the bridge for a key-up event; names are the event's own,
    # used only when the key's press was never seen. A name another key
    # that is still down holds is kept.
    def names_released_by(raw_key, names)
      released = @names_by_key_down.delete(raw_key) || names
      released = released.reject { |name| __held_by_other_key__?(name, raw_key) }
      if @last_key_down == raw_key
        released += LAST_KEY_NAMES
        @last_key_down = nil
      end
      released
    end

    private

    def __forget_keys_down__
      @names_by_key_down = {}
      @last_key_down = nil
    end

    def __held_by_other_key__?(name, raw_key)
      @names_by_key_down.any? { |code, names| code != raw_key && names.include?(name) }
    end

    public

    include DirectionalInputHelperMethods
  end
end
