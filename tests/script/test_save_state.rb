# Saved game state: the literal text written for entities and values, and
# reading it back without evaluating anything. (Loading from files is tested
# with the engine, in tests/unit.)

def pwn(*); $ran << 1; 1; end

def test_state_round_trips_with_entities_shared_references_and_exact_values args, assert
  Lumo::Entity.__reset_id__!
  s = Lumo::OpenEntity.new
  s.tick_count = 42
  s.player = s.new_entity(:player, x: 0.1 + 0.2, y: 1.0 / 3, hp: -7)
  s.boss = s.new_entity_strict(:boss_type, name: "Big \"B\"\n\t\\ #{'#'}{not code} \e\x01", scale: 1e20)
  s.path = [[1, 2], [3.5, -0.0]]
  s.other_path = s.path
  s.tags = [:"a b", :ok?, :+, :set=, nil, true, false, 9007199254740993]
  s.lookup = { "k" => 1, 2 => :v, [1] => { nested: Float::INFINITY } }
  saved = s
  text = $lumo.serialize_state(s)
  expect_same assert, text.include?('__thrash_count__'), false
  Kernel.tick_count = 0
  back = $lumo.deserialize_state(text)
  expect_same assert, [back.class, Kernel.tick_count, back.entity_id == saved.entity_id], [Lumo::OpenEntity, 42, true]
  # Saved again, it says the same (attribute order aside).
  expect_same assert, Lumo::LiteralReader.read(back.to_s) == Lumo::LiteralReader.read(text), true
  # Floats come back bit for bit, not to 15 digits.
  expect_same assert, [back.player.x == saved.player.x, back.player.y == saved.player.y,
                       back.boss.scale == 1e20, back.path[1][1].to_s, back.lookup[[1]][:nested]],
              [true, true, true, "-0.0", Float::INFINITY]
  expect_same assert, [back.boss.class.superclass, back.boss.name == saved.boss.name, back.tags == saved.tags,
                       back.player.class, back.player.entity_type],
              [Lumo::StrictEntity, true, true, Lumo::OpenEntity, :player]
  # Two attributes that held one array hold one array again.
  expect_same assert, [back.path.equal?(back.other_path), back.path == [[1, 2], [3.5, -0.0]]], [true, true]
  # Entities made after the load get ids of their own.
  ids = [back.entity_id, back.player.entity_id, back.boss.entity_id]
  expect_same assert, Lumo::Entity.id! > ids.max, true
end

def test_the_reader_understands_the_literals_the_writer_produces args, assert
  # The text; what it reads as.
  cases = [
    ['{}', {}],
    [' [ 1 , -2, 3.25, -1.5e-05, 1.0e+20 ] ', [1, -2, 3.25, -1.5e-05, 1.0e+20]],
    ['{:a=>1, "b"=>nil, 3=>[true, false]}', {:a=>1, "b"=>nil, 3=>[true, false]}],
    ['{a: 1, ok?: 2, b: {c: :d}}', {:a=>1, :ok? => 2, :b=>{:c=>:d}}],
    ['[:"a b", :a=, :[]=, :<=>, :-, :@iv, :$g, :A]', [:"a b", :a=, :[]=, :<=>, :-, :@iv, :$g, :A]],
    ['"q\\"\\\\\\n\\t\\e\\x41\\101\\u00e9\\u{1F600}\\#{x}"', "q\"\\\n\t\eAA\xc3\xa9\xf0\x9f\x98\x80\#{x}"],
    ['[Infinity, -Infinity, 007, -0, 9223372036854775807]',
     [Float::INFINITY, -Float::INFINITY, 7, 0, 9223372036854775807]],
    ['[1, 2,]', [1, 2]],
  ]
  cases.each do |text, value|
    expect_same assert, Lumo::LiteralReader.read(text), value, text
  end
end

def test_text_that_would_run_code_or_is_damaged_is_rejected_without_running_anything args, assert
  $ran = []
  hostile = [
    '{:a=>pwn}', '{:a=>`touch pwned`}', "{:a=>system('touch pwned')}", '{:a=>"#{pwn}"}',
    '[pwn()]', '{:a=>Kernel.pwn}', '{:a=>1}; pwn', "{:a=>1}\npwn",
    '{:a=>%x(pwn)}', '{:a=>1', '[1, 2', '{:a=>}',
    '{:a 1}', '[1 2]', '{:a=>"unterminated}', '{:a=>99999999999999999999}',
    '{:a=>#<Object:0x1>}',
  ]
  hostile.each do |text|
    result = raised_text { $lumo.deserialize_state(text) }
    assert.false! result.nil?, "#{text} was read without an error"
    assert.true! result.to_s.include?("Serialization data may be corrupt."), "#{text} -> #{result.inspect}"
  end
  expect_same assert, $ran, []
  # Ten thousand open brackets are refused, not a crash.
  assert.true! raised_text { $lumo.deserialize_state('[' * 10000) }.to_s.include?("nested too deeply")
end
