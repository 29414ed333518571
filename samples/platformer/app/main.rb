# Platformer: run with the arrow keys (or A and D) or a controller's stick or
# d-pad, jump with Space, Up or W or the controller's A button. Collect every
# coin; fall off the bottom and you start again from the left.
#
# The hero moves one axis at a time: first across, pushed out of any
# platform it ran into, then up or down, landing on or bumping against one.

GRAVITY = -0.8
RUN_SPEED = 7
JUMP_SPEED = 15
MAX_FALL = -18
HERO_W = 32
HERO_H = 48
START = { x: 60, y: 100 }.freeze

def tick args
  new_level args unless args.state.platforms
  run_across args
  jump_and_fall args
  collect_coins args
  respawn args if args.state.hero.y + HERO_H < 0
  render args
end

def new_level args
  args.state.platforms = [
    { x: 0, y: 0, w: 480, h: 40 },
    { x: 560, y: 0, w: 720, h: 40 },
    { x: 220, y: 150, w: 180, h: 20 },
    { x: 470, y: 260, w: 160, h: 20 },
    { x: 720, y: 180, w: 140, h: 20 },
    { x: 920, y: 320, w: 220, h: 20 },
    { x: 660, y: 420, w: 160, h: 20 }
  ]
  args.state.coins = [[300, 200], [500, 310], [780, 230], [1020, 370], [730, 470], [1200, 80]].map do |x, y|
    { x: x, y: y, w: 20, h: 20 }
  end
  args.state.collected = 0
  args.state.hero = START.merge(w: HERO_W, h: HERO_H, dx: 0, dy: 0, on_ground: false, facing: 1)
end

# args.inputs.left_right joins the keyboard's arrows and WASD with the first
# controller's stick and d-pad: -1, 0 or 1.
def run_across args
  hero = args.state.hero
  hero.dx = args.inputs.left_right * RUN_SPEED
  hero.facing = hero.dx <=> 0 if hero.dx != 0
  hero.x = (hero.x + hero.dx).clamp(0, 1280 - HERO_W)
  platform = args.geometry.find_intersect_rect(hero, args.state.platforms)
  return unless platform

  hero.x = hero.dx > 0 ? platform.x - HERO_W : platform.x + platform.w
end

def jump_pressed? args
  keys = args.inputs.keyboard.key_down
  keys.space || keys.up || keys.w || args.inputs.controller_one.key_down.a
end

def jump_and_fall args
  hero = args.state.hero
  hero.dy = JUMP_SPEED if hero.on_ground && jump_pressed?(args)
  hero.dy = [hero.dy + GRAVITY, MAX_FALL].max
  hero.y += hero.dy
  hero.on_ground = false
  platform = args.geometry.find_intersect_rect(hero, args.state.platforms)
  return unless platform

  if hero.dy < 0
    hero.y = platform.y + platform.h
    hero.on_ground = true
  else
    hero.y = platform.y - HERO_H
  end
  hero.dy = 0
end

def collect_coins args
  taken = args.geometry.find_all_intersect_rect(args.state.hero, args.state.coins)
  return if taken.empty?

  args.state.coins.reject! { |coin| taken.any? { |t| t.equal?(coin) } }
  args.state.collected += taken.length
end

def respawn args
  args.state.hero.merge!(START).merge!(dx: 0, dy: 0)
end

def render args
  hero = args.state.hero
  args.outputs.background_color = [110, 170, 230]
  args.outputs.solids << args.state.platforms.map { |p| p.merge(r: 90, g: 70, b: 50) }
  args.outputs.solids << args.state.platforms.map { |p| p.merge(y: p.y + p.h - 6, h: 6, r: 80, g: 180, b: 80) }
  args.outputs.solids << args.state.coins.map { |c| c.merge(r: 250, g: 210, b: 40) }
  args.outputs.solids << hero.merge(r: 200, g: 60, b: 60)
  # An eye on the side the hero faces.
  eye_x = hero.facing > 0 ? hero.x + HERO_W - 12 : hero.x + 4
  args.outputs.solids << { x: eye_x, y: hero.y + HERO_H - 16, w: 8, h: 8, r: 255, g: 255, b: 255 }
  status = args.state.coins.empty? ? "Every coin collected!" : "Coins: #{args.state.collected}"
  args.outputs.labels << { x: 20, y: 700, text: status, r: 255, g: 255, b: 255 }
  args.outputs.labels << { x: 1260, y: 700, alignment_enum: 2, r: 255, g: 255, b: 255,
                           text: "Arrows/stick: run   Space/Up/A: jump" }
end
