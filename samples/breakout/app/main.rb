# Breakout. Move the paddle with the arrow keys (or A and D), launch the ball
# with the space bar and clear the wall of bricks; three balls to do it.
# The best score is kept in data/highscore.txt, in the player's own folder
# once the game is packaged.
#
# The wall and the score line sit on args.layout's grid of cells; every
# collision is a question to args.geometry.

PADDLE_SPEED = 12
BALL_SPEED = 8
BALL_SIZE = 16
LIVES = 3
BRICK_ROWS = 5
BRICK_COLORS = [[230, 80, 80], [240, 150, 60], [240, 210, 70], [90, 200, 110], [80, 150, 230]].freeze
HIGH_SCORE_FILE = "data/highscore.txt"

def tick args
  new_game args if !args.state.bricks || (args.state.over && space_pressed?(args))
  move_paddle args
  if args.state.launched
    move_ball args
  elsif !args.state.over
    rest_ball_on_paddle args
    launch_ball args if space_pressed?(args)
  end
  render args
end

def space_pressed? args
  args.inputs.keyboard.key_down.space
end

def new_game args
  args.state.best ||= saved_best(args)
  layout = args.layout
  # Everything below the score line is the court.
  args.state.court = { x: 0, y: 0, w: layout.logical_rect[:w], h: layout.rect(row: 0)[:y] - layout.gutter }
  args.state.bricks = build_bricks(layout)
  args.state.paddle = { w: 160, h: 16 }.center_inside_rect_x(args.state.court).merge(y: 40)
  args.state.ball = { x: 0, y: 0, w: BALL_SIZE, h: BALL_SIZE, dx: 0, dy: 0 }
  args.state.score = 0
  args.state.lives = LIVES
  args.state.launched = false
  args.state.over = nil
end

# Five rows of bricks two cells wide from the third row of cells down (the
# row under the score line stays open);
# each brick is the middle half of its cells' height.
def build_bricks layout
  bricks = []
  BRICK_ROWS.times do |row|
    r, g, b = BRICK_COLORS[row]
    (layout.col_count / 2).times do |column|
      cells = layout.rect(row: row + 2, col: column * 2, w: 2, h: 1)
      brick = { x: cells[:x], y: cells[:y], w: cells[:w], h: cells[:h] }
      bricks << brick.scale_rect_extended(percentage_y: 0.5, anchor_y: 0.5).merge(r: r, g: g, b: b)
    end
  end
  bricks
end

def move_paddle args
  paddle = args.state.paddle
  court = args.state.court
  paddle.x += args.inputs.keyboard.left_right * PADDLE_SPEED
  paddle.x = court.x if paddle.x < court.x
  paddle.x = court.x + court.w - paddle.w if paddle.x + paddle.w > court.x + court.w
end

def rest_ball_on_paddle args
  ball = args.state.ball
  paddle = args.state.paddle
  ball.x = paddle.rect_center_point[:x] - ball.w / 2
  ball.y = paddle.y + paddle.h
end

def launch_ball args
  send_ball args.state.ball, 60
  args.state.launched = true
end

# Sets the ball moving at angle degrees (0 right, 90 up).
def send_ball ball, angle
  radians = angle * Math::PI / 180
  ball.dx = BALL_SPEED * Math.cos(radians)
  ball.dy = BALL_SPEED * Math.sin(radians)
end

def move_ball args
  ball = args.state.ball
  ball.x += ball.dx
  ball.y += ball.dy
  bounce_off_walls ball, args.state.court
  bounce_off_paddle ball, args.state.paddle
  break_brick args, ball
  lose_ball args if ball.y + ball.h < args.state.court.y
  win args if args.state.bricks.empty?
end

def bounce_off_walls ball, court
  if ball.x < court.x
    ball.x = court.x
    ball.dx = ball.dx.abs
  elsif ball.x + ball.w > court.x + court.w
    ball.x = court.x + court.w - ball.w
    ball.dx = -ball.dx.abs
  end
  return unless ball.y + ball.h > court.y + court.h

  ball.y = court.y + court.h - ball.h
  ball.dy = -ball.dy.abs
end

# The further from the paddle's middle the ball lands, the flatter it
# leaves: its new direction is the direction from a point below the
# paddle's middle to the ball, kept between 30 and 150 degrees.
def bounce_off_paddle ball, paddle
  return unless ball.dy < 0 && ball.intersect_rect?(paddle)

  pivot = { x: paddle.rect_center_point[:x], y: paddle.y - 60 }
  angle = pivot.angle_to(ball.rect_center_point)
  angle = 30 if angle < 30 || angle > 270
  angle = 150 if angle > 150
  send_ball ball, angle
  ball.y = paddle.y + paddle.h
end

# The first brick the ball overlaps breaks; the ball turns back along the
# axis on which it overlaps the brick least (the side it came through).
def break_brick args, ball
  brick = args.geometry.find_intersect_rect(ball, args.state.bricks)
  return unless brick

  args.state.bricks.reject! { |b| b.equal?(brick) }
  args.state.score += 10
  overlap_x = [ball.x + ball.w, brick.x + brick.w].min - [ball.x, brick.x].max
  overlap_y = [ball.y + ball.h, brick.y + brick.h].min - [ball.y, brick.y].max
  if overlap_x < overlap_y
    ball.dx = -ball.dx
  else
    ball.dy = -ball.dy
  end
end

def lose_ball args
  args.state.lives -= 1
  args.state.launched = false
  game_over args, :lost if args.state.lives == 0
end

def win args
  args.state.launched = false
  game_over args, :won
end

def game_over args, how
  args.state.over = how
  return unless args.state.score > args.state.best

  args.state.best = args.state.score
  args.lumo.serialize_state(HIGH_SCORE_FILE, { best: args.state.best })
end

# The best score of earlier games, 0 before the first one ends.
def saved_best args
  saved = args.lumo.deserialize_state(HIGH_SCORE_FILE)
  saved.is_a?(Hash) && saved[:best].is_a?(Integer) ? saved[:best] : 0
end

def render args
  layout = args.layout
  args.outputs.background_color = [20, 24, 36]
  args.outputs.solids << args.state.bricks
  args.outputs.solids << args.state.paddle.merge(r: 220, g: 220, b: 230)
  args.outputs.solids << args.state.ball.merge(r: 250, g: 250, b: 250) unless args.state.over
  score = layout.rect(row: 0, col: 0, w: 6)
  lives = layout.rect(row: 0, col_from_right: 5, w: 6)
  args.outputs.labels << { x: score[:x], y: score[:center_y], text: "Score: #{args.state.score}",
                           vertical_alignment_enum: 1, r: 255, g: 255, b: 255 }
  args.outputs.labels << { x: lives[:x] + lives[:w], y: lives[:center_y], text: "Balls: #{args.state.lives}",
                           alignment_enum: 2, vertical_alignment_enum: 1, r: 255, g: 255, b: 255 }
  if args.state.best > 0
    best = layout.rect(row: 0, col: layout.col_count / 2 - 3, w: 6)
    args.outputs.labels << { x: best[:center_x], y: best[:center_y], text: "Best: #{args.state.best}",
                             alignment_enum: 1, vertical_alignment_enum: 1, r: 255, g: 220, b: 120 }
  end
  message = case args.state.over
            when :won then "You win! Space to play again"
            when :lost then "Game over. Space to play again"
            else args.state.launched ? nil : "Space to launch, arrows to move"
            end
  return unless message

  line = layout.rect(row: 8, col: 0, w: layout.col_count)
  args.outputs.labels << { x: line[:center_x], y: line[:center_y], text: message, alignment_enum: 1,
                           vertical_alignment_enum: 1, r: 255, g: 255, b: 255 }
end
