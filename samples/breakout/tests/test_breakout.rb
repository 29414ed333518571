# The breakout rules, checked without playing: run with
#   korvex samples/breakout --test tests/test_breakout.rb

def test_a_new_game_has_a_full_wall_and_three_balls args, assert
  new_game args
  assert.equal! args.state.bricks.length, BRICK_ROWS * (args.layout.col_count / 2)
  assert.equal! args.state.lives, LIVES
  assert.equal! args.state.score, 0
  assert.false! args.state.launched
end

def test_space_launches_the_ball_up_and_to_the_right args, assert
  tick args
  assert.false! args.state.launched, "the ball waits on the paddle until space"
  args.inputs.keyboard.key_down.set([:space], 0)
  tick args
  ball = args.state.ball
  assert.true! args.state.launched
  assert.equal! ball.dx.round(3), (BALL_SPEED * 0.5).round(3)
  assert.true! ball.dy > 0, "launched upwards"
end

def test_the_paddle_stops_at_the_court_edge args, assert
  new_game args
  args.inputs.keyboard.key_held.set([:right], 0)
  200.times { move_paddle args }
  paddle = args.state.paddle
  assert.equal! paddle.x + paddle.w, args.state.court.w
end

def test_a_side_wall_turns_the_ball_back args, assert
  court = { x: 0, y: 0, w: 1280, h: 600 }
  ball = { x: 1275, y: 300, w: BALL_SIZE, h: BALL_SIZE, dx: 5, dy: 3 }
  bounce_off_walls ball, court
  assert.equal! ball.x, 1280 - BALL_SIZE
  assert.equal! ball.dx, -5
  assert.equal! ball.dy, 3
end

# Where the ball lands on the paddle steers it: the middle sends it straight
# up, the ends send it off to their side, mirrored.
def test_the_paddle_steers_the_ball args, assert
  paddle = { x: 500, y: 40, w: 160, h: 16 }
  directions = [paddle.x - BALL_SIZE + 1, 572, paddle.x + paddle.w - 1].map do |ball_x|
    ball = { x: ball_x, y: 50, w: BALL_SIZE, h: BALL_SIZE, dx: 0, dy: -BALL_SPEED }
    bounce_off_paddle ball, paddle
    assert.equal! ball.y, paddle.y + paddle.h, "lifted out of the paddle"
    Math.atan2(ball.dy, ball.dx) * 180 / Math::PI
  end
  left, middle, right = directions.map { |d| d.round(3) }
  assert.equal! middle, 90.0
  assert.true! left > 90 && left <= 150, "the left end sends it up and left, not #{left}"
  assert.equal! right, (180 - left).round(3), "the ends mirror each other"
end

def test_a_broken_brick_scores_and_turns_the_ball args, assert
  new_game args
  brick = args.state.bricks.first
  ball = { x: brick.x + 10, y: brick.y - BALL_SIZE + 2, w: BALL_SIZE, h: BALL_SIZE, dx: 1, dy: 8 }
  count = args.state.bricks.length
  break_brick args, ball
  assert.equal! args.state.bricks.length, count - 1
  assert.false! args.state.bricks.any? { |b| b.equal?(brick) }, "the brick hit is the one removed"
  assert.equal! args.state.score, 10
  assert.equal! ball.dy, -8, "came in from below, goes back down"
end

def test_losing_the_last_ball_ends_the_game args, assert
  new_game args
  args.state.lives = 1
  args.state.launched = true
  args.state.ball.merge!(x: 600, y: -BALL_SIZE - 10, dx: 0, dy: -BALL_SPEED)
  move_ball args
  assert.equal! args.state.lives, 0
  assert.equal! args.state.over, :lost
  render args
  assert.true! args.outputs.labels.any? { |l| l[:text] == "Game over. Space to play again" }
end
