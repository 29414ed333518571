# State entities: open entities with auto-assignment through nil, strict
# entities, shared-reference bookkeeping, autocompletion and the primitive
# kind an entity names. (What entities write to the engine's log, and the
# runtime's reset, are tested with the engine, in tests/unit.)

# A fresh state entity, and nil disarmed.
def new_state
  $s = Lumo::OpenEntity.new
  nil.unassign_method_missing
  $s
end

def test_or_assign_builds_the_missing_entity_once args, assert
  s = new_state
  s.player.x ||= 100
  s.player.x ||= 5
  expect_same assert, [s.player.x, s.player.entity_name, s.player.class], [100, :player, Lumo::OpenEntity]
  # Writing through an unset attribute creates it; reading through one
  # creates the intermediate and answers nil.
  s.ship.x = 10
  expect_same assert, [s.ship.x, s.ship.entity_name], [10, :ship]
  expect_same assert, [s.a.b, s.a.class, s.a.entity_name], [nil, Lumo::OpenEntity, :a]
  s.c.d.e = 1
  expect_same assert, [s.c.d.e, s.c.d.entity_name], [1, :d]
  # A stored false is unset too: ||= replaces it.
  s.flag = false
  s.flag ||= :on
  expect_same assert, s.flag, :on
end

# An armed nil must only ever complete the attribute it was armed for.
def test_stale_arming_never_forwards_to_another_value args, assert
  new_state
  # What happens after reading the unset attribute; then: [what nil.length
  # did, what $s.foo holds].
  cases = [
    # Still armed: builds foo and forwards.
    [-> {}, [nil, Lumo::OpenEntity]],
    [-> { $s.foo = 'abc' }, [NoMethodError, "abc"]],
    [-> { $s[:foo] = 'abc' }, [NoMethodError, "abc"]],
    [-> { $s.set!(:foo, 'abc') }, [NoMethodError, "abc"]],
    [-> { $s.as_hash[:foo] = 'abc' }, [NoMethodError, "abc"]],
    [-> { Kernel.global_tick_count += 1 }, [NoMethodError, NilClass]],
    [-> { nil.unassign_method_missing }, [NoMethodError, NilClass]],
    [-> { $s.other = nil }, [NoMethodError, NilClass]],
    [-> { $disable_nil_coersion = true }, [NoMethodError, NilClass]],
  ]
  cases.each_with_index do |(between, result), index|
    $s = Lumo::OpenEntity.new
    $disable_nil_coersion = nil
    $s.foo
    between.call
    r = begin; nil.length; rescue NoMethodError => e; e.class; end
    $disable_nil_coersion = nil
    foo = $s.as_hash[:foo]
    expect_same assert, [r, foo.class == String ? foo : foo.class], result, "row #{index + 1} of #{cases.length}"
  end
  # With the coercion disabled an unset attribute is a plain nil.
  $disable_nil_coersion = true
  r = [$s.zz, (nil.zz rescue :raised)]
  $disable_nil_coersion = nil
  expect_same assert, r, [nil, :raised]
end

def test_attribute_methods_are_defined_on_the_class args, assert
  s = new_state
  expect_same assert, [Lumo::OpenEntity.method_defined?(:hull), Lumo::OpenEntity.method_defined?(:hull=)], [false, false]
  s.hull = 5
  expect_same assert, [Lumo::OpenEntity.method_defined?(:hull), Lumo::OpenEntity.method_defined?(:hull=)], [false, true]
  s.hull
  expect_same assert, Lumo::OpenEntity.method_defined?(:hull), true
  # Another entity answers the name directly, still arming nil.
  t = Lumo::OpenEntity.new
  t.hull.w = 3
  expect_same assert, [t.hull.w, s.hull], [3, 5]
  # Generated methods mark the entity as touched.
  s.__touched__ = false
  s.hull
  a = s.__touched__
  s.__touched__ = false
  s.hull = 6
  expect_same assert, [a, s.__touched__], [true, true]
  # Not attributes: the general undefined-method error.
  [-> { s.ready? }, -> { s.go! }, -> { s - 1 }, -> { s.each { } }, -> { s.f(1, 2, 3) }].each_with_index do |call, index|
    text = begin; call.call; :no; rescue NoMethodError => e; e.message; end
    expect_prefix assert, text, "* ERROR - :", "call #{index + 1}: #{text}"
  end
  expect_same assert, [s.f(1), s.f(1, 2)], [nil, nil]
  # A stored id is read back, not the nil of other objects.
  s.id = 7
  expect_same assert, [s.id, Object.new.id], [7, nil]
end

def test_hash_operations_of_open_entities args, assert
  s = new_state
  s['name'] = 1
  s[:name] = 2
  expect_same assert, [s['name'], s[:name], s.name], [1, 2, 2]
  s.set!([:a, 'b'], 3)
  s.set!('c', 4)
  expect_same assert, [s.a, s.b, s.c], [3, 3, 4]
  expect_same assert, s.merge({ c: 5 }, { d: 6 }).values_at(:a, :c, :d), [3, 5, 6]
  # Attributes written through send on first use keep their value.
  s.send('sent=', 3)
  s.__send__(:sent_too=, 4)
  expect_same assert, [s.sent, s.send(:sent_too)], [3, 4]
  expect_same assert, s.as_hash[:c], 4
  expect_rows assert, [
    [-> { e = s.new_entity(:thing, x: 1); e.attributes }, {:entity_keys_by_ref=>{}, :x=>1}],
    [-> { e = s.new_entity(:thing, x: 1); [e == e, e == e.entity_id, e == e.entity_id + 1, e == 'x'] },
     [true, true, false, nil]],
    [-> { e = s.new_entity(:thing, x: 1); e.inspect == e.as_hash.inspect }, true],
    [-> { e = s.new_entity(:thing, x: 1); e.clear!; e.as_hash }, {}],
  ]
  expect_same assert, (begin; s.attributes = 1; rescue => e; e.message; end),
              "* ERROR: You cannot use the property ~attributes~ for an object under ~args.state~ because it would " \
              "overwrite ~Object::attributes~. Please pick a different property name."
end

def test_ids_restart_at_one_after_a_reset_of_the_counter args, assert
  s = new_state
  Lumo::Entity.__reset_id__!
  expect_same assert, [s.new_entity(:a).entity_id, Lumo::OpenEntity.new.entity_id, Lumo::Entity.id!], [1, 2, 3]
end

def test_object_metadata_follows_the_object args, assert
  s = new_state
  o = 'thing'
  r = s.with_meta(o, { kind: 1 })
  expect_same assert, [r.equal?(o), s.meta(o), s.meta!(o).equal?(s.meta(o)), s.meta('thing'), s.__meta__.size],
              [true, {:kind=>1}, true, nil, 1]
  missing = begin; s.meta!(:nothing); rescue => e; e.message; end
  expect_prefix assert, missing, "* ERROR:\nNo metadata found for nothing of type Symbol. Did the reference change?\n"
end

def test_new_entity_records_type_ticks_and_age args, assert
  s = new_state
  Kernel.tick_count = 7
  Kernel.global_tick_count = 70
  e = s.new_entity(:bullet, x: 1, 'y' => 2) { |b| b.speed = 3 }
  expect_same assert, [e.entity_type, e.entity_name, e.created_at, e.global_created_at, e.x, e['y'], e.speed],
              [:bullet, :bullet, 7, 70, 1, 2, 3]
  Kernel.tick_count = 10
  Kernel.global_tick_count = 80
  expect_same assert, [e.created_at_elapsed, e.global_created_at_elapsed, e.new?, e.new?(7)], [3, 10, false, true]
  r = [e.old?]
  e.lifetime = 2
  r << e.old?
  e.lifetime = 3
  r << e.old?
  expect_same assert, r, [false, true, false]
end

def test_strict_entities_have_a_fixed_set_of_attributes args, assert
  s = new_state
  Kernel.tick_count = 4
  Kernel.global_tick_count = 40
  e = s.new_entity_strict(:enemy, hp: 10) { |n| n.speed = 2 }
  expect_same assert, [e.hp, e.speed, e.entity_type, e.entity_name, e.entity_strict, e.created_at,
                       e.is_a?(Lumo::StrictEntity)],
              [10, 2, :enemy, :enemy, true, 4, true]
  f = s.new_entity_strict(:enemy, hp: 5)
  expect_same assert, [f.class.equal?(e.class), f.hp, f.speed], [true, 5, nil]
  expected = "* ERROR:\nThe *strict* entity with name :enemy doesn't have the property mana. When converting\nan " \
             "entity to a strict entity (going from \"args.state.new_entity\" to " \
             "\"args.state.new_entity_strict\"),\nall possible properties must be defined when the entity was " \
             "originially created. Make sure\nmana is defined within args.state.new_entity_strict(:enemy) do ... " \
             "end.\n\n"
  calls = [-> { e.mana }, -> { e.mana = 1 }, -> { e[:mana] }, -> { e.set!(:mana, 1) }]
  calls.each_with_index do |call, index|
    expect_same assert, (begin; call.call; :no; rescue NoMethodError => x; x.message; end), expected, "call #{index + 1}"
  end
  e[:hp] = 11
  e.set!(:speed, 4)
  expect_same assert, [e[:hp], e.speed, e.as_hash.equal?(e)], [11, 4, true]
  Kernel.tick_count = 9
  Kernel.global_tick_count = 45
  expect_same assert, [e.created_at_elapsed, e.global_created_at_elapsed], [5, 5]
  # A registered type answers for its own entities only.
  s.new_entity_strict(:player)
  expect_same assert, [e.is_a?(:enemy), e.is_a?(:player), e.is_a?(Lumo::StrictEntity)], [true, false, true]
  h = e.to_hash
  expect_same assert, [h[:hp], h[:speed], h[:entity_type], h[:entity_strict], e.inspect == h.inspect],
              [11, 4, :enemy, true, true]
  e.clear!
  expect_same assert, [e.hp, e.entity_id], [nil, nil]
  # After the registry is cleared (reset does it) the type gets a fresh class.
  old = f.class
  Lumo::Entity.strict_entities.clear
  g = s.new_entity_strict(:enemy, hp: 1, mp: 2)
  expect_same assert, [g.class.equal?(old), g.mp], [false, 2]
end

def test_shared_references_are_recorded args, assert
  s = new_state
  list = [1]
  s.first = list
  s.n1 = 5
  s.second = list
  s.copy = [1]
  s.n2 = 5
  s.third = list
  s.s1 = 'x'
  s.s2 = s.s1
  s.to_s
  expect_same assert, s.entity_keys_by_ref, {:second=>:first, :third=>:first}
  # Recomputed from scratch every time.
  s.second = []
  s.to_s
  expect_same assert, s.entity_keys_by_ref, {:third=>:first}
  e = s.new_entity_strict(:pair, a: nil, b: nil)
  h = {}
  e.a = h
  e.b = h
  e.to_s
  expect_same assert, e.entity_keys_by_ref, {:b=>:a}
end

def test_autocomplete_lists_attribute_paths_nearest_first args, assert
  s = new_state
  s.player.x = 1
  s.score = 2
  s.player.gun.ammo = 3
  s.me = s
  expect_same assert, s.autocomplete_methods,
              [:entity_keys_by_ref, :player, :score, :me, :"player.entity_keys_by_ref", :"player.x",
               :"player.gun", :"player.gun.entity_keys_by_ref", :"player.gun.ammo"]
end

def test_an_entity_names_its_own_primitive_kind args, assert
  s = new_state
  e = s.new_entity(:dot, x: 1, y: 2, w: 3, h: 4, primitive_marker: :solid)
  expect_same assert, e.primitive_marker, :solid
  expect_same assert, s.new_entity(:plain).primitive_marker, nil
  o = Lumo::Outputs.new(args: args)
  o.primitives << s.new_entity(:dot, x: 1, y: 2, w: 3, h: 4, primitive_marker: :solid)
  expect_same assert, o.primitives.size, 1
end
