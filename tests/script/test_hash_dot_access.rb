# Dot access on hashes: reads and writes of symbol keys by method name,
# the calls it refuses, and the field methods it defines on first use.

# The field methods a read or write makes Hash define stay for the rest of
# the run; a test that needs its first calls to find none removes them.
def forget_field_methods *names
  names.each { |name| Hash.send(:remove_method, name) if Hash.method_defined?(name) }
end

# Every case runs twice: first through method_missing, then through the
# field method that the first run defined. Both must answer alike.
def test_reads_and_writes_before_and_after_the_field_method_exists args, assert
  forget_field_methods :speed, :speed=, :boost, :boost=, :count_, :count_=, :shout!, :made,
                       :via_send, :via_send=, :label, :label=
  cases = [
    [-> { { speed: 1 }.speed }, 1],
    [-> { {}.speed }, nil],
    [-> { h = {}; r = (h.boost = 2); [r, h] }, [2, {:boost=>2}]],
    [-> { h = { boost: 1 }; h.boost += 5; h.boost }, 6],
    # The trailing underscore reaches a key that a Hash method hides.
    [-> { [{ count: 3 }.count_, { count: 3 }.count] }, [3, 1]],
    [-> { h = {}; h.count_ = 4; h }, {:count=>4}],
    # A reading name ignores one argument.
    [-> { { speed: 1 }.speed(:ignored) }, 1],
    [-> { { 'speed' => 1 }.speed }, nil],
    [-> { { shout!: 1 }.shout! }, 1],
    [-> { h = Hash.new { |table, key| table[key] = key.to_s }; [h.made, h] }, ["made", {:made=>"made"}]],
    [-> { h = {}; h.send(:via_send=, 3); [h, h.send(:via_send), h.__send__(:via_send)] }, [{:via_send=>3}, 3, 3]],
    [-> { Vec2.new.tap { |v| v.label = :a }.label }, :a],
    [-> { raised_text { {}.freeze.boost = 3 } }, "FrozenError: can't modify frozen Hash"],
  ]
  expect_rows assert, cases
  expect_rows assert, cases
end

def test_refused_calls_are_ordinary_undefined_methods args, assert
  forget_field_methods :speed, :speed=
  refused = [
    -> { {}.ready? },
    -> { { speed: 1 }.speed(1, 2) },
    -> { { speed: 1 }.speed { } },
    -> { {}.send(:speed=) },
    -> { {}.send(:speed=, 1, 2) },
    # Conversions stay errors, so a hash is never taken for a number.
    -> { { r: 1 }.to_i },
    -> { {}.to_str },
    -> { {}.send(:%, 2) },
  ]
  2.times do |round|
    refused.each_with_index do |code, index|
      error = begin; code.call; nil; rescue Exception => e; e; end
      row = "round #{round + 1}, call #{index + 1}: #{error.inspect}"
      expect_prefix assert, error&.message, "* ERROR - :", row
      assert.true! error&.message.to_s.include?("method missing on ~Hash~."), row
      assert.equal! error.class, NoMethodError, row
    end
    # Make the field methods exist for the second round.
    h = {}; h.speed; h.speed = 1
  end
  expect_same assert, raised_text { "a" + { b: 1 } }, "TypeError: Hash cannot be converted to String"
end

# One method per name on Hash itself, no singleton class per hash; names
# that other code asks about with respond_to? never become methods.
def test_field_methods_are_defined_once_on_hash args, assert
  forget_field_methods :first_seen, :first_seen=
  expect_rows assert, [
    [-> { [Hash.method_defined?(:first_seen), {}.respond_to?(:first_seen)] }, [false, false]],
    [-> {
       h = { first_seen: 1 }
       h.first_seen
       h.first_seen = 2
       [h.singleton_methods, Hash.method_defined?(:first_seen), Hash.method_defined?(:first_seen=)]
     },
     [[], true, true]],
    [-> { { first_seen: 7 }.first_seen }, 7],
    [-> { h = { draw_override: 1, call: 2, __hidden: 3 }; [h.draw_override, h.call, h.__hidden] }, [1, 2, 3]],
    [-> { [{}.respond_to?(:draw_override), {}.respond_to?(:call), {}.respond_to?(:__hidden)] }, [false, false, false]],
  ]
end

# Names hashes already answer keep their meaning.
def test_existing_hash_methods_win args, assert
  expect_rows assert, [
    [-> { { rect: [10, 20, 30, 40] }.x }, 10],
    [-> { { x: 1, w: 5 }.right }, 6],
    [-> { { keys: 1 }.keys }, [:keys]],
    [-> { { a: 1 }.length }, 1],
    [-> { { text: 'hi' }.primitive_marker }, :label],
  ]
end

