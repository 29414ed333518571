# Planting and walking in the flower garden: run with
#   korvex samples/flower_garden --test tests/test_flower_garden.rb

def click_at args, x, y
  args.inputs.mouse.click = Lumo::MousePoint.new(x, y)
end

def test_a_click_plants_a_flower_centred_on_it args, assert
  click_at args, 300, 200
  tick args
  flower = args.state.flowers.first
  assert.equal! args.state.flowers.length, 1
  assert.equal! [flower[:x], flower[:y], flower[:w]], [300 - FLOWER_SIZE / 2, 200 - FLOWER_SIZE / 2, FLOWER_SIZE]
  assert.true! args.outputs.labels.any? { |l| l[:text] == "Flowers: 1" }
end

def test_flower_colours_take_turns args, assert
  args.state.flowers = []
  4.times do |i|
    click_at args, 100 + i * 50, 100
    plant args
  end
  colours = args.state.flowers.map { |f| [f[:r], f[:g], f[:b]] }
  assert.equal! colours, FLOWER_COLOURS + [FLOWER_COLOURS[0]]
end

def test_the_garden_holds_at_most_thirty_flowers args, assert
  args.state.flowers = []
  (MAX_FLOWERS + 5).times do |i|
    click_at args, 10 + i * 10, 100
    plant args
  end
  assert.equal! args.state.flowers.length, MAX_FLOWERS
end

def test_backspace_pulls_up_the_newest_flower args, assert
  args.state.flowers = [{ x: 1 }, { x: 2 }]
  args.inputs.keyboard.key_down.set([:backspace], 0)
  plant args
  assert.equal! args.state.flowers, [{ x: 1 }]
end

def test_the_gardener_stays_on_the_canvas args, assert
  tick args
  args.inputs.keyboard.key_held.set([:left, :up], 0)
  300.times { walk args }
  gardener = args.state.gardener
  assert.equal! [gardener[:x], gardener[:y]], [0, 720 - GARDENER_SIZE]
end
