# Lake reflection: a render target used as a picture. Every tick a small
# scene is drawn into the 320 x 120 render target :scene, which the game
# then draws twice: four times larger as the landscape (each pixel of the
# target a crisp 4 x 4 block), and upside down as its reflection in the
# lake, cut into strips that sway from side to side, darkened and
# see-through. Left and Right sail the boat; Space stills the water.

SCENE_W = 320
SCENE_H = 120
SCALE = 4
LAKE_H = 720 - SCENE_H * SCALE # 240: the reflection is squashed to half height
STRIPS = 24

def tick args
  args.state.boat_x ||= 40
  args.state.calm = !args.state.calm if args.inputs.keyboard.key_down.space
  args.state.boat_x = (args.state.boat_x + args.inputs.left_right).clamp(0, SCENE_W - 36)
  draw_scene args
  args.outputs.background_color = [20, 40, 80]
  show_landscape args
  show_reflection args
  args.outputs.labels << { x: 640, y: 36, alignment_enum: 1, r: 220, g: 230, b: 255,
                           text: "Left/Right: sail   Space: #{args.state.calm ? 'ripples' : 'still water'}" }
end

# A render target is an outputs of its own: args.outputs[:scene] has the
# same collections as args.outputs, measured from its own bottom-left
# corner, and is cleared to its background colour every tick it is used.
def draw_scene args
  scene = args.outputs[:scene]
  scene.w = SCENE_W
  scene.h = SCENE_H
  scene.background_color = [140, 190, 235, 255]
  scene.solids << { x: 250, y: 86, w: 18, h: 18, r: 255, g: 220, b: 90 }
  # Mountains are triangles: solids with a third corner.
  [[-20, 200, 90, 110, 200, 200], [90, 180, 70, 150, 170, 190], [200, 160, 50, 120, 150, 185]].each do |left, width, peak, r, g, b|
    scene.solids << { x: left, y: 0, x2: left + width, y2: 0, x3: left + width / 2, y3: peak, r: r, g: g, b: b }
  end
  scene.solids << { x: 0, y: 0, w: SCENE_W, h: 6, r: 70, g: 130, b: 70 }
  boat = args.state.boat_x
  scene.solids << { x: boat, y: 0, w: 36, h: 6, r: 120, g: 60, b: 30 }
  scene.solids << { x: boat + 16, y: 6, w: 2, h: 22, r: 60, g: 40, b: 30 }
  scene.solids << { x: boat + 18, y: 10, x2: boat + 34, y2: 10, x3: boat + 18, y3: 28, r: 250, g: 250, b: 250 }
end

def show_landscape args
  args.outputs.sprites << { x: 0, y: LAKE_H, w: SCENE_W * SCALE, h: SCENE_H * SCALE, path: :scene }
end

# Strip i, counted down from the shore, shows the scene's rows i * 5 to
# i * 5 + 5 counted up from the scene's bottom, flipped: together the strips
# mirror the scene. Deeper strips sway further.
def show_reflection args
  rows = SCENE_H / STRIPS
  strip_h = LAKE_H / STRIPS
  STRIPS.times do |i|
    sway = args.state.calm ? 0 : Math.sin(Kernel.tick_count * 0.08 + i * 0.9) * (2 + i * 0.6)
    args.outputs.sprites << { x: sway, y: LAKE_H - (i + 1) * strip_h, w: SCENE_W * SCALE, h: strip_h,
                              path: :scene, source_x: 0, source_y: i * rows, source_w: SCENE_W, source_h: rows,
                              flip_vertically: true, r: 150, g: 170, b: 220, a: 170 }
  end
end
