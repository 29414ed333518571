# The walkthrough's balls, checked without playing: run with
#   korvex samples/console_walkthrough --test tests/test_console_walkthrough.rb

def test_balls_stay_inside_the_box args, assert
  ball = new_ball(args.state)
  2000.times { move ball, 12 }
  assert.true! ball.x >= BOX[:x] - 12 && ball.x + ball.w <= BOX[:x] + BOX[:w] + 12
  assert.true! ball.y >= BOX[:y] - 12 && ball.y + ball.h <= BOX[:y] + BOX[:h] + 12
end

def test_the_speed_in_the_state_moves_every_ball args, assert
  tick args
  args.state.speed = 10
  before = args.state.balls.map { |b| [b.x, b.y] }
  tick args
  moved = args.state.balls.zip(before).map { |b, (x, y)| Math.sqrt((b.x - x)**2 + (b.y - y)**2).round(3) }
  assert.equal! moved, [10.0, 10.0]
end

def test_each_new_ball_heads_its_own_way args, assert
  balls = 3.times.map { new_ball(args.state) }
  assert.equal! balls.map { |b| [b.dx.round(3), b.dy.round(3)] }.uniq.length, 3
end
