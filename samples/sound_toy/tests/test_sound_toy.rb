# What the sound toy asks to play: run with
#   korvex samples/sound_toy --test tests/test_sound_toy.rb

def press args, *keys
  args.inputs.keyboard.key_down.clear
  args.inputs.keyboard.key_down.set(keys, 0)
  tick args
end

def test_every_press_plays_a_new_copy args, assert
  press args, :w
  press args, :w
  press args, :o
  assert.equal! args.audio.keys, ["chime 1", "chime 2", "pluck 3"]
  assert.equal! args.audio["chime 2"][:input], "sounds/chime.wav"
  assert.equal! args.audio["pluck 3"][:gain], 0.8
end

def test_t_switches_the_tone_on_and_off args, assert
  press args, :t
  assert.equal! args.audio[:tone][:input][0..1], [1, RATE]
  press args, :t
  assert.nil! args.audio[:tone]
end

def test_the_tone_producer_gives_a_chunk_of_samples args, assert
  producer = tone_producer
  chunk = producer.call
  assert.equal! chunk.length, CHUNK
  assert.true! chunk.all? { |s| s.abs <= 0.6 }, "samples stay within the tone's level"
  assert.not_equal! producer.call, chunk, "the next chunk carries the wave on"
end

def test_the_arrows_move_and_bend_the_tone_within_limits args, assert
  press args, :t
  10.times { press args, :left }
  assert.equal! args.audio[:tone][:x], -1.0
  press args, :up
  assert.equal! args.audio[:tone][:pitch], 1.25
  20.times { press args, :down }
  assert.equal! args.state.pitch, 0.25
end
