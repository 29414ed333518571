# The platformer's rules, checked without playing: run with
#   korvex samples/platformer --test tests/test_platformer.rb

def hero_at args, x, y, dy = 0
  new_level args
  args.state.hero.merge!(x: x, y: y, dy: dy, on_ground: false)
  args.state.hero
end

def test_a_falling_hero_lands_on_a_platform args, assert
  # Just above the platform at (220, 150), 180 wide and 20 high.
  hero = hero_at args, 260, 172, -4
  jump_and_fall args
  assert.equal! hero.y, 170
  assert.equal! hero.dy, 0
  assert.true! hero.on_ground
end

def test_a_jump_stops_at_the_underside_of_a_platform args, assert
  hero = hero_at args, 260, 100, 10
  jump_and_fall args
  assert.equal! hero.y, 150 - HERO_H, "pushed back under the platform"
  assert.equal! hero.dy, 0
  assert.false! hero.on_ground
end

def test_jumping_needs_ground_under_the_hero args, assert
  hero = hero_at args, 60, 200
  args.inputs.keyboard.key_down.set([:space], 0)
  jump_and_fall args
  assert.true! hero.dy < 0, "no jump in mid-air"
  hero.merge!(y: 40, dy: 0, on_ground: true)
  jump_and_fall args
  assert.equal! hero.dy.round(3), (JUMP_SPEED + GRAVITY).round(3), "a jump from the ground"
end

def test_the_controllers_a_button_jumps args, assert
  hero = hero_at args, 60, 40
  hero.on_ground = true
  args.inputs.controller_one.key_down.a = 0
  jump_and_fall args
  assert.true! hero.dy > 0
end

def test_running_into_a_platform_stops_at_its_side args, assert
  # Level with the platform at (470, 260), running right into its left side.
  hero = hero_at args, 435, 250
  args.inputs.keyboard.key_held.set([:right], 0)
  run_across args
  assert.equal! hero.x, 470 - HERO_W
  assert.equal! hero.facing, 1
end

def test_coins_touched_are_collected_once args, assert
  new_level args
  coins = args.state.coins.length
  args.state.hero.merge!(x: 290, y: 170)
  collect_coins args
  collect_coins args
  assert.equal! args.state.collected, 1
  assert.equal! args.state.coins.length, coins - 1
end

def test_falling_off_the_bottom_starts_again_from_the_left args, assert
  hero_at args, 500, -100
  tick args
  assert.equal! [args.state.hero.x, args.state.hero.dy], [START[:x], 0]
  assert.true! args.state.hero.y > 0
end
