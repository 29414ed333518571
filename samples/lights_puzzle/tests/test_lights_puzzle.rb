# The lights puzzle's rules, checked without playing: run with
#   korvex samples/lights_puzzle --test tests/test_lights_puzzle.rb

def lit_cells lit
  cells = []
  lit.each_with_index { |row, r| row.each_with_index { |on, c| cells << [r, c] if on } }
  cells
end

def press args, x, y, button = :left
  mouse = args.inputs.mouse
  mouse.click = Lumo::MousePoint.new(x, y)
  mouse.button_left = button == :left
  mouse.button_right = button == :right
  play args
end

def test_a_lamp_switches_itself_and_its_neighbours args, assert
  lit = Array.new(SIZE) { Array.new(SIZE, false) }
  toggle lit, 2, 2
  assert.equal! lit_cells(lit), [[1, 2], [2, 1], [2, 2], [2, 3], [3, 2]]
  toggle lit, 0, 0
  assert.equal! lit_cells(lit), [[0, 0], [0, 1], [1, 0], [1, 2], [2, 1], [2, 2], [2, 3], [3, 2]],
                "a corner has two neighbours"
end

def test_the_five_presses_solve_the_start args, assert
  new_puzzle args
  assert.false! solved?(args)
  [[1, 1], [3, 3], [0, 4], [4, 0], [2, 2]].each { |row, col| toggle args.state.lit, row, col }
  assert.true! solved?(args)
end

def test_clicks_find_their_cell_and_gaps_find_none args, assert
  [[0, 0], [2, 3], [4, 4]].each do |row, col|
    rect = cell_rect(row, col)
    assert.equal! cell_at(Lumo::MousePoint.new(rect[:x] + CELL / 2, rect[:y] + CELL / 2)), [row, col]
  end
  between = cell_rect(1, 1)
  assert.nil! cell_at(Lumo::MousePoint.new(between[:x] + CELL + GAP / 2, between[:y] + 10))
end

def test_the_right_button_takes_back_the_last_move args, assert
  new_puzzle args
  start = lit_cells(args.state.lit)
  centre = cell_rect(1, 1)
  press args, centre[:x] + 50, centre[:y] + 50
  assert.equal! args.state.moves, [[1, 1]]
  assert.not_equal! lit_cells(args.state.lit), start
  press args, 10, 10, :right
  assert.equal! args.state.moves, []
  assert.equal! lit_cells(args.state.lit), start
end

def test_a_solved_board_says_so args, assert
  new_puzzle args
  args.state.lit.each { |row| row.map! { false } }
  render args
  assert.true! args.outputs.labels.any? { |l| l[:text].start_with?("All out in") }
end
