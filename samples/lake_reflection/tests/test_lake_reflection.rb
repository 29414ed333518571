# The lake's drawing, checked without a window: run with
#   korvex samples/lake_reflection --test tests/test_lake_reflection.rb

def reflection args
  show_reflection args
  args.outputs.sprites.select { |s| s[:flip_vertically] }
end

def test_the_scene_is_drawn_into_its_render_target args, assert
  args.state.boat_x = 40
  draw_scene args
  scene = args.outputs[:scene]
  assert.equal! [scene.w, scene.h], [SCENE_W, SCENE_H]
  assert.true! scene.solids.length > 5
end

def test_the_landscape_shows_the_target_four_times_larger args, assert
  show_landscape args
  sprite = args.outputs.sprites.first
  assert.equal! [sprite[:path], sprite[:w], sprite[:h], sprite[:y]], [:scene, SCENE_W * SCALE, SCENE_H * SCALE, LAKE_H]
end

def test_the_strips_mirror_the_whole_scene_over_the_lake args, assert
  strips = reflection(args)
  assert.equal! strips.length, STRIPS
  assert.equal! strips.map { |s| s[:source_y] }, (0...STRIPS).map { |i| i * SCENE_H / STRIPS }
  # The strip nearest the shore shows the scene's bottom rows; together they
  # cover the lake from its top to the bottom of the canvas.
  assert.equal! strips.first[:y] + strips.first[:h], LAKE_H
  assert.equal! strips.last[:y], 0
  assert.true! strips.all? { |s| s[:path] == :scene }
end

def test_space_stills_the_water args, assert
  args.state.calm = true
  assert.true! reflection(args).all? { |s| s[:x] == 0 }
end

def test_the_boat_stays_on_the_lake args, assert
  args.inputs.keyboard.key_held.set([:left], 0)
  100.times { tick args }
  assert.equal! args.state.boat_x, 0
end
