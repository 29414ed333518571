
# Appended to the breakout sample by tests/player_machine/run (a packaged
# game takes no scripted input, so the game drives itself): it says which
# best score it found, takes a screenshot of the first screen, ends a game
# worth 90 points (which saves the high score) and quits.
alias breakout_tick_before_probe tick
def tick args
  breakout_tick_before_probe args
  case Kernel.tick_count
  when 1
    $lumo.ffi_misc.log("Game", 2, "probe: best #{args.state.best}")
  when 30
    args.outputs.screenshots << { path: "probe.png", x: 0, y: 0, w: 1280, h: 720 }
  when 35
    args.state.score = 90
    args.state.lives = 1
    lose_ball args
  when 40
    $lumo.ffi_misc.log("Game", 2, "probe: done")
    $lumo.request_quit
  end
end
