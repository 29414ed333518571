# Sound toy: W plays a WAV file, O an Ogg file (each press a new copy, so
# presses overlap), T switches a tone made by the game on and off, and the
# arrow keys move the tone left, right, up and down in pitch.
RATE = 22050
CHUNK = RATE / 5 # a fifth of a second per call keeps the stream fed

def tick args
  args.state.presses ||= 0
  args.state.pan ||= 0.0
  args.state.pitch ||= 1.0
  handle_keys args
  if args.audio[:tone]
    args.audio[:tone][:x] = args.state.pan
    args.audio[:tone][:pitch] = args.state.pitch
  end
  draw args
end

def handle_keys args
  keyboard = args.inputs.keyboard
  return unless keyboard

  keys = keyboard.key_down
  play_chime args if keys.w
  play_pluck args if keys.o
  toggle_tone args if keys.t
  move_tone args, -0.25 if keys.left
  move_tone args, 0.25 if keys.right
  scale_pitch args, 1.25 if keys.up
  scale_pitch args, 0.8 if keys.down
end

# Each press stores a new entry under a new key: presses overlap.
def play_chime args
  args.state.presses += 1
  args.audio["chime #{args.state.presses}"] = { input: 'sounds/chime.wav' }
end

def play_pluck args
  args.state.presses += 1
  args.audio["pluck #{args.state.presses}"] = { input: 'sounds/pluck.ogg', gain: 0.8 }
end

def toggle_tone args
  if args.audio[:tone]
    args.audio.delete(:tone)
  else
    args.audio[:tone] = { input: [1, RATE, tone_producer], gain: 0.3 }
  end
end

def move_tone args, by
  args.state.pan = (args.state.pan + by).clamp(-1.0, 1.0)
end

def scale_pitch args, factor
  args.state.pitch = (args.state.pitch * factor).clamp(0.25, 4.0)
end

# A 330 Hz tone with a slow wobble, made a chunk at a time; the step counter
# carries the wave on from one chunk to the next.
def tone_producer
  step = 0
  proc do
    Array.new(CHUNK) do
      t = (step += 1).to_f / RATE
      0.6 * Math.sin(2 * Math::PI * 330 * t) * (0.75 + 0.25 * Math.sin(2 * Math::PI * 3 * t))
    end
  end
end

def draw args
  args.outputs.background_color = [20, 24, 36]
  lines = [
    'Sound toy',
    'W: chime (WAV)    O: pluck (Ogg)    T: tone on/off',
    'Left/Right: move the tone    Up/Down: its pitch',
    "Playing: #{args.audio.size}    tone: #{args.audio[:tone] ? 'on' : 'off'}    " \
    "pan #{args.state.pan}    pitch #{args.state.pitch.round(2)}"
  ]
  lines.each_with_index do |text, i|
    args.outputs.labels << { x: 640, y: 560 - i * 50, text: text, alignment_enum: 1,
                             size_enum: i.zero? ? 6 : 1, r: 230, g: 230, b: 240 }
  end
  args.audio.values.each_with_index do |entry, i|
    next unless entry[:length]
    w = entry[:length] > 0 ? 200 * entry[:playtime] / entry[:length] : 200
    args.outputs.solids << { x: 540, y: 300 - i * 14, w: w, h: 10, r: 120, g: 200, b: 255 }
  end
end
