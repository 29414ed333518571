# The explorer's walking and markers: run with
#   korvex samples/save_load --test tests/test_save_load.rb
# (Saving and loading act on the running game's state, not on a test's, so
# they are left to the game itself.)

def test_the_first_tick_places_the_explorer args, assert
  tick args
  explorer = args.state.explorer
  assert.equal! [explorer.x, explorer.y, explorer.steps], [600, 340, 0]
  assert.equal! args.state.message, "S saves, L loads."
  assert.true! args.outputs.labels.any? { |l| l[:text] == "Steps: 0   Markers: 0" }
end

def test_each_tick_with_an_arrow_held_is_a_step args, assert
  tick args
  args.inputs.keyboard.key_held.set([:right, :up], 0)
  3.times { walk args }
  explorer = args.state.explorer
  assert.equal! [explorer.x, explorer.y], [600 + 3 * EXPLORER_SPEED, 340 + 3 * EXPLORER_SPEED]
  assert.equal! explorer.steps, 3
end

# S also names a WASD direction; the explorer walks on the arrows only.
def test_the_s_key_does_not_walk args, assert
  tick args
  args.inputs.keyboard.key_held.set([:s], 0)
  walk args
  assert.equal! [args.state.explorer.y, args.state.explorer.steps], [340, 0]
end

def test_the_explorer_stops_at_the_canvas_edge args, assert
  tick args
  args.inputs.keyboard.key_held.set([:left], 0)
  200.times { walk args }
  assert.equal! args.state.explorer.x, 0
end

def test_a_click_drops_a_marker args, assert
  tick args
  args.inputs.mouse.click = Lumo::MousePoint.new(50, 60)
  drop_marker args
  assert.equal! args.state.markers, [{ x: 50, y: 60 }]
end
