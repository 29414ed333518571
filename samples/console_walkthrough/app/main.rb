# Console and hot reload walkthrough: balls bounce in a box, and the steps
# on screen change them while the game runs, first from the console, then
# by editing this file.
#
# 1. Press ` (backtick) to open the console; press it again to close it.
# 2. Type  state.speed = 12  and Enter: the balls speed up at once.
# 3. Type  state.balls << new_ball(state)  and Enter: one more ball.
# 4. Change BALL_COLOUR below and save this file: the game reloads the code
#    and keeps its state (the balls stay where they are).
# 5. Type  $lumo.reset  in the console to start over from tick 0.

BALL_COLOUR = { r: 240, g: 120, b: 40 }.freeze
BOX = { x: 340, y: 60, w: 600, h: 420 }.freeze
STEPS = [
  "1. Press ` (backtick) to open the console, again to close it.",
  "2. Type   state.speed = 12   and press Enter.",
  "3. Type   state.balls << new_ball(state)   and press Enter.",
  "4. Edit BALL_COLOUR in app/main.rb and save: the state stays.",
  "5. Type   $lumo.reset   to start over."
].freeze

def tick args
  state = args.state
  state.speed ||= 4
  state.balls ||= [new_ball(state), new_ball(state)]
  state.balls.each { |ball| move ball, state.speed }
  render args
end

# Balls start in a row along the bottom of the box, each heading its own way.
def new_ball state
  state.made = (state.made || 0) + 1
  angle = 35 + state.made * 50
  { x: BOX[:x] + 40 * state.made, y: BOX[:y] + 20, w: 24, h: 24,
    dx: Math.cos(angle * Math::PI / 180), dy: Math.sin(angle * Math::PI / 180) }
end

def move ball, speed
  ball.x += ball.dx * speed
  ball.y += ball.dy * speed
  ball.dx = ball.dx.abs if ball.x < BOX[:x]
  ball.dx = -ball.dx.abs if ball.x + ball.w > BOX[:x] + BOX[:w]
  ball.dy = ball.dy.abs if ball.y < BOX[:y]
  ball.dy = -ball.dy.abs if ball.y + ball.h > BOX[:y] + BOX[:h]
end

def render args
  args.outputs.background_color = [24, 28, 40]
  args.outputs.borders << BOX.merge(r: 200, g: 200, b: 220)
  args.outputs.solids << args.state.balls.map { |ball| ball.merge(BALL_COLOUR) }
  STEPS.each_with_index do |text, i|
    args.outputs.labels << { x: 40, y: 700 - i * 28, text: text, r: 230, g: 230, b: 240 }
  end
  args.outputs.labels << { x: 1240, y: 40, alignment_enum: 2, r: 160, g: 160, b: 180,
                           text: "speed #{args.state.speed}   balls #{args.state.balls.length}" }
end
