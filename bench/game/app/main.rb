# A benchmark game: draws N primitives of one kind every tick for a fixed
# number of ticks, measures its own tick, writes "bench_game.json" beside the
# executable and quits. Chosen on the command line:
#   korvex bench/game --mode moving_sprites --n 10000 --ticks 300
# Modes: moving_sprites, static_sprites, entity_sprites, labels, solids.

MODES = [:moving_sprites, :static_sprites, :entity_sprites, :labels, :solids]

def bench_options
  $bench_options ||= begin
    cli = $lumo.cli_arguments
    mode = (cli[:mode] || "moving_sprites").to_sym
    raise "unknown mode #{mode}; one of #{MODES.join(', ')}" unless MODES.include?(mode)
    size = (cli[:size] || 16).to_i
    # --size picks one of the square images the comparison with other
    # runtimes draws (sprites/squareS.png, S x S); the default is the dot.
    path = cli[:size] ? "sprites/square#{size}.png" : "sprites/dot.png"
    { mode: mode, n: (cli[:n] || 1000).to_i, ticks: (cli[:ticks] || 300).to_i, size: size, path: path }
  end
end

def setup(args, mode, n, size = 16, path = "sprites/dot.png")
  srand(1)
  case mode
  when :moving_sprites
    args.state.sprites = n.times.map do
      { x: rand(1260), y: rand(700), w: size, h: size, dx: rand(5) - 2, dy: rand(5) - 2, path: path }
    end
  when :static_sprites
    n.times { args.outputs.static_sprites << { x: rand(1260), y: rand(700), w: size, h: size, path: path } }
  when :entity_sprites
    args.state.entities = n.times.map do
      args.state.new_entity(:dot, x: rand(1260), y: rand(700), w: 16, h: 16, dx: rand(5) - 2, dy: rand(5) - 2,
                                  path: "sprites/dot.png")
    end
  when :labels
    args.state.labels = n.times.map { |i| { x: rand(1200), y: rand(700), text: "label #{i}", size_enum: -2 } }
  when :solids
    args.state.solids = n.times.map { { x: rand(1260), y: rand(700), w: 16, h: 16, r: rand(255), g: 80, b: 200 } }
  end
end

def move(sprite)
  sprite.x += sprite.dx
  sprite.y += sprite.dy
  sprite.dx = -sprite.dx if sprite.x < 0 || sprite.x > 1264
  sprite.dy = -sprite.dy if sprite.y < 0 || sprite.y > 704
end

def tick(args)
  options = bench_options
  setup(args, options[:mode], options[:n], options[:size], options[:path]) if Kernel.tick_count == 0
  started = Time.now.to_f
  case options[:mode]
  when :moving_sprites
    sprites = args.state.sprites
    sprites.each do |s|
      s[:x] += s[:dx]
      s[:y] += s[:dy]
      s[:dx] = -s[:dx] if s[:x] < 0 || s[:x] > 1264
      s[:dy] = -s[:dy] if s[:y] < 0 || s[:y] > 704
    end
    args.outputs.sprites << sprites
  when :entity_sprites
    args.state.entities.each { |e| move(e) }
    args.outputs.sprites << args.state.entities
  when :labels
    args.outputs.labels << args.state.labels
  when :solids
    args.outputs.solids << args.state.solids
  end
  ($game_tick_ms ||= []) << (Time.now.to_f - started) * 1000.0 if Kernel.tick_count > 0

  finish(options) if Kernel.tick_count >= options[:ticks]
end

def finish(options)
  return if $bench_finished
  $bench_finished = true
  samples = ($game_tick_ms || []).sort
  median = samples.empty? ? 0 : samples[samples.size / 2]
  p99 = samples.empty? ? 0 : samples[[samples.size - 1, samples.size * 99 / 100].min]
  json = "{\"mode\": \"#{options[:mode]}\", \"n\": #{options[:n]}, \"ticks\": #{Kernel.tick_count}, " \
         "\"game_tick_ms\": {\"count\": #{samples.size}, \"median\": #{median}, \"p99\": #{p99}}}\n"
  $lumo.write_file_root("bench_game.json", json)
  $lumo.request_quit
end
