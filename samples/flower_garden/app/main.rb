# Flower Garden: walk the gardener with the arrow keys or WASD, click to
# plant a flower, press Backspace to pull up the newest one.
GARDENER_SIZE = 40
GARDENER_SPEED = 5
FLOWER_SIZE = 24
FLOWER_COLOURS = [[230, 60, 90], [250, 200, 40], [170, 90, 220]].freeze
MAX_FLOWERS = 30

def tick args
  args.state.gardener ||= { x: 620, y: 340, w: GARDENER_SIZE, h: GARDENER_SIZE }
  args.state.flowers ||= []

  walk args
  plant args
  draw args
end

def walk args
  gardener = args.state.gardener
  # Diagonals come out of directional_vector already scaled to unit length.
  direction = args.inputs.keyboard.directional_vector
  return unless direction

  gardener[:x] = (gardener[:x] + direction[:x] * GARDENER_SPEED).clamp(0, 1280 - GARDENER_SIZE)
  gardener[:y] = (gardener[:y] + direction[:y] * GARDENER_SPEED).clamp(0, 720 - GARDENER_SIZE)
end

def plant args
  flowers = args.state.flowers
  click = args.inputs.mouse.click
  if click && flowers.size < MAX_FLOWERS
    colour = FLOWER_COLOURS[flowers.size % FLOWER_COLOURS.size]
    flowers << { x: click.x - FLOWER_SIZE / 2, y: click.y - FLOWER_SIZE / 2, w: FLOWER_SIZE, h: FLOWER_SIZE,
                 r: colour[0], g: colour[1], b: colour[2] }
  end
  flowers.pop if args.inputs.keyboard.key_down.backspace
end

def draw args
  mouse = args.inputs.mouse
  args.outputs.background_color = [60, 120, 60]
  args.outputs.solids << args.state.flowers
  args.outputs.solids << args.state.gardener.merge(r: 40, g: 80, b: 200)
  # Where the next flower would go.
  args.outputs.borders << { x: mouse.x - FLOWER_SIZE / 2, y: mouse.y - FLOWER_SIZE / 2,
                            w: FLOWER_SIZE, h: FLOWER_SIZE, r: 255, g: 255, b: 255 }
  args.outputs.labels << { x: 20, y: 700, text: "Flowers: #{args.state.flowers.size}", r: 255, g: 255, b: 255 }
  args.outputs.labels << { x: 640, y: 40, alignment_enum: 1, r: 230, g: 240, b: 230,
                           text: "Arrows or WASD: walk   Click: plant   Backspace: pull up the newest" }
end
