# Lights: click a lamp to switch it and its four neighbours; put every lamp
# out. The cell under the mouse is outlined; the right button takes back the
# last move, and R starts the puzzle again.

SIZE = 5
CELL = 110
GAP = 10
# Lamps lit at the start: the lamps that pressing (1, 1), (3, 3), (0, 4),
# (4, 0) and (2, 2) would light, so those five moves solve it.
START_LIT = [[0, 1], [0, 3], [0, 4], [1, 0], [1, 1], [1, 4], [2, 2], [3, 0], [3, 3], [3, 4],
             [4, 0], [4, 1], [4, 3]].freeze

def tick args
  new_puzzle args if !args.state.lit || args.inputs.keyboard.key_down.r
  play args unless solved?(args)
  render args
end

def new_puzzle args
  args.state.lit = Array.new(SIZE) { Array.new(SIZE, false) }
  START_LIT.each { |row, col| args.state.lit[row][col] = true }
  args.state.moves = []
end

def board_rect
  side = SIZE * CELL + (SIZE - 1) * GAP
  { x: 640 - side / 2, y: 360 - side / 2 - 20, w: side, h: side }
end

# The rect of a cell; row 0 is the top row.
def cell_rect row, col
  board = board_rect
  { x: board[:x] + col * (CELL + GAP), y: board[:y] + board[:h] - (row + 1) * CELL - row * GAP, w: CELL, h: CELL }
end

# The [row, col] under a point, or nil between and outside the cells.
def cell_at point
  SIZE.times do |row|
    SIZE.times do |col|
      return [row, col] if point.inside_rect?(cell_rect(row, col))
    end
  end
  nil
end

# mouse.click is the point of a press of any button, in the tick of the
# press only; the button_ flags say which buttons are down.
def play args
  mouse = args.inputs.mouse
  return unless mouse.click

  if mouse.button_right
    # Every move undoes itself.
    toggle args.state.lit, *args.state.moves.pop unless args.state.moves.empty?
  elsif (cell = cell_at(mouse.click))
    toggle args.state.lit, *cell
    args.state.moves << cell
  end
end

def toggle lit, row, col
  [[0, 0], [-1, 0], [1, 0], [0, -1], [0, 1]].each do |dr, dc|
    r = row + dr
    c = col + dc
    lit[r][c] = !lit[r][c] if r >= 0 && r < SIZE && c >= 0 && c < SIZE
  end
end

def solved? args
  args.state.lit.all? { |row| row.none? }
end

def render args
  args.outputs.background_color = [24, 26, 34]
  hover = cell_at(args.inputs.mouse)
  SIZE.times do |row|
    SIZE.times do |col|
      rect = cell_rect(row, col)
      colour = args.state.lit[row][col] ? { r: 250, g: 210, b: 90 } : { r: 52, g: 56, b: 72 }
      args.outputs.solids << rect.merge(colour)
      next unless hover == [row, col]

      args.outputs.borders << rect.merge(r: 255, g: 255, b: 255)
      args.outputs.borders << { x: rect[:x] + 1, y: rect[:y] + 1, w: CELL - 2, h: CELL - 2, r: 255, g: 255, b: 255 }
    end
  end
  title = solved?(args) ? "All out in #{args.state.moves.length} moves! R plays again." :
                          "Moves: #{args.state.moves.length}"
  args.outputs.labels << { x: 640, y: 700, text: title, alignment_enum: 1, size_enum: 4, r: 255, g: 255, b: 255 }
  args.outputs.labels << { x: 640, y: 30, alignment_enum: 1, r: 180, g: 180, b: 200,
                           text: "Click: switch a lamp and its neighbours   Right click: undo   R: restart" }
end
