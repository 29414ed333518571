# The keyboard model of the script layer: key names and text of key events,
# the key tables, the keyboard's directions, and the memory that lets a
# release clear exactly what its press set.

K = Lumo::KeyboardKeys

SHIFT_L = 1073742049
SHIFT_R = 1073742053
CTRL_L = 1073742048

# A class with only part of the keyboard's shape.
class Half; def up; end; def key_down; end; end

# Plays key events ([:down or :up, code, modifier]) on a fresh keyboard's
# memory; answers what each release hands back for the key-up table.
def play(events)
  kb = Lumo::Keyboard.new
  events.map do |kind, code, mod|
    names = K.sdl_to_key(code, mod).uniq
    if kind == :down
      kb.remember_key_down(code, names); nil
    else
      kb.names_released_by(code, names)
    end
  end.compact
end

def test_key_events_translate_to_names_and_text args, assert
  Kernel.tick_count = 7
  # [key code, modifier], [names, text]
  cases = [
    [[49, 1], [[:exclamation_point, :shift], "!"]],
    [[49, 2], [[:exclamation_point, :shift], "!"]],
    [[49, 0], [[:one], "1"]],
    # Num Lock, Caps Lock, Mode and Scroll Lock do not undo Shift.
    [[49, 0x1001], [[:exclamation_point, :shift], "!"]],
    [[49, 0x2002], [[:exclamation_point, :shift], "!"]],
    [[49, 0xF003], [[:exclamation_point, :shift], "!"]],
    # Shift with Ctrl, Alt or GUI types the plain character.
    [[49, 0x41], [[:one, :control, :shift], "1"]],
    [[49, 0x201], [[:one, :alt, :shift], "1"]],
    [[115, 0x400], [[:s, :meta], "s"]],
    [[115, 0x140], [[:s, :alt, :control], "s"]],
    [[97, 1], [[:a, :shift], "A"]],
    [[97, 0], [[:a], "a"]],
    [[97, 0x2000], [[:a], "a"]],
    [[45, 0], [[:hyphen, :minus], "-"]],
    [[45, 1], [[:underscore, :shift], "_"]],
    [[51, 1], [[:hash, :shift], "#"]],
    [[54, 1], [[:circumflex, :shift], "^"]],
    [[96, 1], [[:tilde, :shift], "~"]],
    [[39, 1], [[:double_quotation_mark, :shift], "\""]],
    [[92, 0], [[:back_slash], "\\"]],
    [[32, 0], [[:space], " "]],
    [[8, 0], [[:backspace], "\b"]],
    [[13, 0], [[:enter], "\r"]],
    [[27, 0], [[:escape], "\e"]],
    [[9, 0], [[:tab], "\t"]],
    [[127, 0], [[:delete], "\x7f"]],
    # Keys without a character: names from the key code, no text.
    [[1073741904, 0], [[:left], nil]],
    [[1073741906, 1], [[:up, :shift], nil]],
    [[1073741898, 0], [[:home], nil]],
    [[1073741902, 0], [[:pagedown], nil]],
    [[1073742049, 1], [[:shift_left, :shift, :shift], nil]],
    [[1073742052, 0x80], [[:control_right, :control, :control], nil]],
    [[1073742055, 0x800], [[:meta_right, :meta, :meta], nil]],
    # The three named keys above ASCII, their text in UTF-8.
    [[178, 0], [[:superscript_two], "\xc2\xb2"]],
    [[167, 0], [[:section_sign], "\xc2\xa7"]],
    [[186, 1], [[:ordinal_indicator, :shift], "\xc2\xba"]],
    # No names: code 0, other codes above 127 (text still in UTF-8),
    # function keys, the keypad and codes beyond.
    [[0, 0], [nil, "\x00"]],
    [[233, 0], [nil, "\xc3\xa9"]],
    [[255, 1], [nil, "\xc3\xbf"]],
    [[128, 0], [nil, "\xc2\x80"]],
    [[1073741882, 0], [nil, nil]],
    [[1073741913, 0], [nil, nil]],
    [[256, 0], [nil, nil]],
    [[-1, 0], [nil, nil]],
  ]
  cases.each do |(code, modifier), names_and_text|
    expect_same assert, [K.sdl_to_key(code, modifier), K.char_with_shift(code, modifier)], names_and_text,
                "key #{code}, modifier #{modifier}"
  end
  expect_same assert, [K.char_to_method_hash.size, K.shift_hash.size, K::KEY_NAMES.size, K.method_to_key_hash.size],
              [93, 47, 98, 98]
  t = K.method_to_key_hash
  expect_same assert, [t[:delete], t[:space], t[:a], t[:minus][:char_or_raw_key]],
              [{:char_or_raw_key=>127, :raw_key=>127, :string_representation=>"raw_key == 127"},
               {:char_or_raw_key=>" ", :char=>" ", :string_representation=>"\"\""},
               {:char_or_raw_key=>"A", :char=>"A", :string_representation=>"\"A\""}, "-"]
  # Lower-case letters and unknown characters reach their names through the fallback.
  expect_same assert, [K.char_to_method("q"), K.char_to_method(nil, 1073741904), K.char_to_method(nil, 5)],
              [[:q], [:left], [5]]
end

def test_tables_hold_the_tick_and_bang_names_read_and_clear args, assert
  Kernel.tick_count = 7
  t = K.new
  r = t.set([:a, :space], true)
  Kernel.tick_count = 8
  t.set([:b])
  expect_same assert, [r, t.a, t.b, t.set([]), t.truthy_keys], [[:a, :space], 7, 8, nil, [:a, :space, :b]]
  expect_same assert, [t.a!, t.a!, t.a, t.truthy_keys, t.all], [7, false, false, [:space, :b], ["a", "space", "b"]]
  # get, all? and any? take the same suffix; all? and any? clear only when true.
  t.set([:a])
  expect_same assert, [t.get([:a, :space!]), t.space, t.get([])], [[[:a, 8], [:space, 7]], false, []]
  expect_same assert, [t.all?([:a!, :z!]), t.a, t.any?([:z!, :a!]), t.a, t.any?([:z, :a!]), t.all?([:b, :a])],
              [false, 8, true, false, false, false]
  # Names without an accessor: minus and percent_sign read and clear; "#" only as hash!.
  t.set([:hyphen, :minus, :hash, :percent_sign])
  expect_same assert, [t.minus, t.minus, t.hyphen, t.percent_sign, t.hash == 8, t.hash!, t.hash!],
              [8, false, 8, 8, false, 8, false]
  # Entries keep the order they were made in; char and raw_key are entries like any other.
  u = K.new
  u.char = "x"
  u.set([:z, :shift])
  u.raw_key = 122
  u.clear_key(:q!)
  expect_same assert, [u.all, u.truthy_keys], [["char", "z", "shift", "raw_key", "q"], [:char, :z, :shift, :raw_key]]
  u.clear
  expect_same assert, [u.truthy_keys, u.all.size, u.char], [[], 5, false]
  u.set([:left, :right, :down])
  expect_same assert, [u.left_right, u.up_down, u.serialize],
              [-1, -1, {:left=>8, :right=>8, :down=>8, :truthy_keys=>[:left, :right, :down]}]
end

def test_unknown_and_unsettable_names_say_what_is_wrong args, assert
  Kernel.tick_count = 7
  unknown = begin; K.new.spacebar; rescue => e; [e.class, e.message]; end
  assert.equal! unknown[0], RuntimeError
  expect_prefix assert, unknown[1], "* ERROR:\n** :a \"A\"\n** :b \"B\"\n"
  tail = "\n** :meta_right raw_key == 1073742055\n\nThere is no key on the keyboard called :spacebar. " \
         "Did you mean :space (\"\")?.\nFull list of available keys =:points_up:=.\n"
  assert.equal! unknown[1][-tail.length..-1], tail
  message = begin; K.new.shi!; rescue => e; e.message; end
  assert.true! message.include?("Did you mean :shift_left (raw_key == 1073742049), :shift (raw_key == 1073742049), " \
                                ":shift_right (raw_key == 1073742053)?."), message
  t = K.new
  expect_same assert, (begin; t.raw_key = 7; t.set([:a, :"\a"]); rescue => e; [e.class, e.message, t.a]; end),
              [NameError, "* ERROR:\nAttempted to set the a key on the Korvex Lumo's Keyboard data\n" \
                          "structure, but the property isn't available for raw_key 7 \a.\n\n" \
                          "You should contact Korvex and tell them to associate the raw_key 7\n" \
                          "with a friendly property name (we are open to suggestions if you have any).\n" \
                          "[Lumo::KeyboardKeys#set, Lumo::KeyboardKeys#char_to_method]\n\n", 7]
end

def test_directions_read_released_and_held_arrows_and_pressed_or_held_letters args, assert
  Kernel.tick_count = 7
  kb = Lumo::Keyboard.new
  # What sets the keys; then left, right, up, down (1 when truthy), left_right,
  # up_down, vector, angle.
  cases = [
    [-> {}, [0, 0, 0, 0, 0, 0, nil, nil]],
    # An arrow pressed in this tick does not count yet; held or released it does.
    [-> { kb.key_down.set([:left]) }, [0, 0, 0, 0, 0, 0, nil, nil]],
    [-> { kb.key_held.set([:left]) }, [1, 0, 0, 0, -1, 0, {:x=>-1, :y=>0}, 180.0]],
    [-> { kb.key_up.set([:down]) }, [0, 0, 0, 1, 0, -1, {:x=>0, :y=>-1}, -90.0]],
    # WASD count from the tick they are pressed.
    [-> { kb.key_down.set([:d]) }, [0, 1, 0, 0, 1, 0, {:x=>1, :y=>0}, 0.0]],
    [-> { kb.key_held.set([:w]) }, [0, 0, 1, 0, 0, 1, {:x=>0, :y=>1}, 90.0]],
    [-> { kb.key_held.set([:left, :up]) },
     [1, 0, 1, 0, -1, 1, {:x=>-0.707106781186547, :y=>0.707106781186547}, 135.0]],
    [-> { kb.key_held.set([:right]); kb.key_down.set([:s]) },
     [0, 1, 0, 1, 1, -1, {:x=>0.707106781186547, :y=>-0.707106781186547}, -45.0]],
    [-> { kb.key_held.set([:left, :right]) }, [1, 1, 0, 0, -1, 0, {:x=>-1, :y=>0}, 180.0]],
  ]
  cases.each_with_index do |(setup, directions), index|
    kb.clear
    setup.call
    expect_same assert, [kb.left, kb.right, kb.up, kb.down].map { |v| v ? 1 : 0 } +
                        [kb.left_right, kb.up_down, kb.directional_vector, kb.directional_angle],
                directions, "row #{index + 1} of #{cases.length}"
  end
  # The arrow readers ignore the letters.
  kb.clear
  kb.key_held.set([:a, :w])
  kb.key_up.set([:right])
  expect_same assert, [kb.left_arrow, kb.up_arrow, kb.right_arrow, kb.down_arrow, kb.left, kb.up].map { |v| v ? 1 : 0 },
              [0, 0, 1, 0, 1, 1]
end

def test_other_names_read_pressed_or_held_keys_and_ctrl_names_need_control args, assert
  Kernel.tick_count = 7
  kb = Lumo::Keyboard.new
  kb.key_down.set([:s])
  r = [kb.ctrl_s, kb.s]
  kb.key_held.set([:control])
  expect_same assert, r + [kb.ctrl_s], [nil, 7, 7]
  kb.key_down.set([:s], false)
  expect_same assert, [kb.ctrl_s, kb.s], [false, nil]
  kb.clear
  kb.key_held.set([:s])
  kb.key_down.set([:control])
  expect_same assert, [kb.ctrl_s, kb.p, kb.space], [false, nil, nil]
  kb.key_held.set([:p])
  kb.key_down.set([:space])
  expect_same assert, [kb.p, kb.space, kb.singleton_methods.sort.first(3)], [7, 7, [:control, :ctrl_s, :s]]
  kb.clear
  kb.key_down.set([:a, :b])
  kb.key_held.set([:b, :c])
  kb.key_up.set([:d])
  expect_same assert, kb.keys, {:down=>[:a, :b], :held=>[:b, :c], :down_or_held=>[:a, :b, :c], :up=>[:d]}
  kb.has_focus = true
  expect_same assert, kb.serialize,
              {:key_up=>{:d=>7, :truthy_keys=>[:d]}, :key_held=>{:b=>7, :c=>7, :truthy_keys=>[:b, :c]},
               :key_down=>{:a=>7, :b=>7, :truthy_keys=>[:a, :b]}, :has_focus=>true}
  expect_same assert, (begin; kb.spacebar; rescue => e; e.message.lines.last; end),
              "Full list of available keys =:points_up:=.\n"
  # The mixin refuses a class without the keyboard's shape.
  expect_same assert, (begin; Half.include(Lumo::DirectionalInputHelperMethods); rescue => e; e.message; end),
              "* ERROR\nThe Lumo::DirectionalKeys module should only be included in objects that respond to the " \
              "following api hierarchy:\n\n- (up|down|left|right)\n- key_held.(up|down|left|right)\n" \
              "- key_down.(up|down|left|right)\n\nHalf does not respond to all of these methods (here is the " \
              "diagnostics):\n- key_held: false\n- key_down: true\n- up: true\n- down: false\n- left: false\n" \
              "- right: false\n\nPlease implement the methods that returned false inthe list above.\n"
end

# Each sequence of key events (code, modifier) on the keyboard's memory; the
# result is what each release hands back for the key-up table.
def test_a_release_clears_what_its_press_set args, assert
  Kernel.tick_count = 7
  expect_rows assert, [
    # The press set "!"; the release, Shift already up, still clears it.
    [-> { play([[:down, SHIFT_L, 1], [:down, 49, 1], [:up, SHIFT_L, 0], [:up, 49, 0]]) },
     [[:shift_left, :shift], [:exclamation_point, :char, :raw_key]]],
    # Shift pressed after 1: the release of 1 clears "1" and the later "!" of its repeat.
    [-> { play([[:down, 49, 0], [:down, SHIFT_L, 1], [:down, 49, 1], [:up, 49, 1], [:up, SHIFT_L, 0]]) },
     [[:one, :exclamation_point, :char, :raw_key], [:shift_left, :shift]]],
    # Releasing a key with Shift held leaves shift to the Shift key.
    [-> { play([[:down, SHIFT_L, 1], [:down, 97, 1], [:up, 97, 1], [:up, SHIFT_L, 0]]) },
     [[:a, :char, :raw_key], [:shift_left, :shift]]],
    # shift stays while either Shift key is down.
    [-> { play([[:down, SHIFT_L, 1], [:down, SHIFT_R, 3], [:up, SHIFT_L, 2], [:up, SHIFT_R, 0]]) },
     [[:shift_left], [:shift_right, :shift, :char, :raw_key]]],
    # Ctrl held before the window saw it: the key pressed with it takes control.
    [-> { play([[:down, 115, 0x40], [:up, CTRL_L, 0], [:up, 115, 0]]) },
     [[:control_left], [:s, :control, :char, :raw_key]]],
    # A release without its press clears the event's own names.
    [-> { play([[:up, 97, 1]]) }, [[:a, :shift]]],
    # char and raw_key go with the key that wrote them last.
    [-> { play([[:down, 97, 0], [:down, 98, 0], [:up, 97, 0], [:up, 98, 0]]) }, [[:a], [:b, :char, :raw_key]]],
  ]
  # Clearing the keyboard forgets what was down.
  kb = Lumo::Keyboard.new
  kb.remember_key_down(97, [:a])
  kb.clear
  expect_same assert, kb.names_released_by(97, [:x]), [:x]
  # A new press takes char and raw_key back from an earlier release in the same tick.
  kb = Lumo::Keyboard.new
  kb.remember_key_down(97, [:a])
  kb.key_up.set(kb.names_released_by(97, [:a]))
  kb.remember_key_down(98, [:b])
  expect_same assert, kb.key_up.truthy_keys, [:a]
end
