-- The comparison workload: one S x S PNG drawn N times per frame, moved
-- every update or left in place. Counts the frames presented in a window
-- after a warm-up and writes "presented_fps <value>" to OUT.
--   love bench/love N S moving|static WARMUP_S WINDOW_S PNG OUT
local n, size, moving, warmup, window_s, png, out
local image, xs, ys, dxs, dys
local started, frames, reported = 0, 0, false

function love.load(args)
  n = tonumber(args[1])
  size = tonumber(args[2])
  moving = args[3] == "moving"
  warmup = tonumber(args[4])
  window_s = tonumber(args[5])
  png = args[6]
  out = args[7]
  local file = assert(io.open(png, "rb"))
  local bytes = file:read("*a")
  file:close()
  image = love.graphics.newImage(love.image.newImageData(love.filesystem.newFileData(bytes, "sprite.png")))
  xs, ys, dxs, dys = {}, {}, {}, {}
  love.math.setRandomSeed(1)
  for i = 1, n do
    xs[i] = love.math.random(0, 1259)
    ys[i] = love.math.random(0, 699)
    dxs[i] = love.math.random(0, 4) - 2
    dys[i] = love.math.random(0, 4) - 2
  end
  started = love.timer.getTime()
end

function love.update(dt)
  if not moving then return end
  for i = 1, n do
    local x, y = xs[i] + dxs[i], ys[i] + dys[i]
    if x < 0 or x > 1264 then dxs[i] = -dxs[i] end
    if y < 0 or y > 704 then dys[i] = -dys[i] end
    xs[i], ys[i] = x, y
  end
end

function love.draw()
  local scale = size / image:getWidth()
  for i = 1, n do
    love.graphics.draw(image, xs[i], ys[i], 0, scale, scale)
  end
  local elapsed = love.timer.getTime() - started
  if elapsed >= warmup then frames = frames + 1 end
  if not reported and elapsed >= warmup + window_s then
    reported = true
    local file = assert(io.open(out, "w"))
    file:write(string.format("presented_fps %.2f\n", frames / (elapsed - warmup)))
    file:close()
  end
end
