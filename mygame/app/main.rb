# The default game: a square that drifts across the screen and bounces.
def tick args
  args.state.x  ||= 100
  args.state.y  ||= 300
  args.state.dx ||= 4
  args.state.dy ||= 3

  args.state.x += args.state.dx
  args.state.y += args.state.dy
  args.state.dx = -args.state.dx if args.state.x < 0 || args.state.x > 1280 - 80
  args.state.dy = -args.state.dy if args.state.y < 0 || args.state.y > 720 - 80

  args.outputs.background_color = [30, 30, 40]
  args.outputs.solids << { x: args.state.x, y: args.state.y, w: 80, h: 80, r: 240, g: 120, b: 40 }
  args.outputs.labels << { x: 640, y: 680, text: "Hello from Korvex Lumo", alignment_enum: 1,
                           r: 255, g: 255, b: 255 }
end
