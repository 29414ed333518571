# Save and Load: walk the explorer with the arrow keys and click to drop a
# marker. Press S to save everything to game_state.txt and L to load it back,
# in this run or the next one. Loading also brings back the game tick of the
# save.
EXPLORER_SIZE = 40
EXPLORER_SPEED = 6
MARKER_SIZE = 16

def tick args
  state = args.state
  state.explorer ||= state.new_entity(:explorer, x: 600, y: 340, steps: 0)
  state.markers ||= []
  state.message ||= "S saves, L loads."

  walk args
  drop_marker args
  save_or_load args
  draw args
end

# Arrow keys only: S (for save) would also walk down as the WASD key.
def walk args
  keyboard = args.inputs.keyboard
  dx = (keyboard.right_arrow ? 1 : 0) - (keyboard.left_arrow ? 1 : 0)
  dy = (keyboard.up_arrow ? 1 : 0) - (keyboard.down_arrow ? 1 : 0)
  return if dx == 0 && dy == 0

  explorer = args.state.explorer
  explorer.x = (explorer.x + dx * EXPLORER_SPEED).clamp(0, 1280 - EXPLORER_SIZE)
  explorer.y = (explorer.y + dy * EXPLORER_SPEED).clamp(0, 720 - EXPLORER_SIZE)
  explorer.steps += 1
end

def drop_marker args
  click = args.inputs.mouse.click
  args.state.markers << { x: click.x, y: click.y } if click
end

def save_or_load args
  keys = args.inputs.keyboard.key_down
  if keys.s
    saved = args.lumo.save_state
    args.state.message = saved ? "Saved at tick #{Kernel.tick_count}." : "Saving failed; see the log."
  elsif keys.l
    # load_state keeps the live state (and answers false) when there is no save yet.
    if args.lumo.load_state
      args.state.message = "Loaded the save from tick #{Kernel.tick_count}."
    else
      args.state.message = "Nothing saved yet."
    end
  end
end

def draw args
  explorer = args.state.explorer
  args.outputs.background_color = [28, 32, 48]
  args.outputs.solids << args.state.markers.map do |m|
    { x: m[:x] - MARKER_SIZE / 2, y: m[:y] - MARKER_SIZE / 2, w: MARKER_SIZE, h: MARKER_SIZE, r: 250, g: 200, b: 40 }
  end
  args.outputs.solids << { x: explorer.x, y: explorer.y, w: EXPLORER_SIZE, h: EXPLORER_SIZE, r: 90, g: 200, b: 120 }
  args.outputs.labels << { x: 20, y: 700, text: args.state.message, r: 255, g: 255, b: 255 }
  args.outputs.labels << { x: 20, y: 670, text: "Steps: #{explorer.steps}   Markers: #{args.state.markers.size}",
                           r: 200, g: 200, b: 200 }
end
