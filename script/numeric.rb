# Tick-time helpers on numbers. The receiver is a start tick (the tick at
# which something began); the questions are answered against the game's tick
# counter, Kernel.tick_count, or the process-wide Kernel.global_tick_count
# for the global variants. The easing forms hand over to Lumo::Easing.
class Numeric
  def ease(duration, *definitions)
    __ease_at(Kernel.tick_count, duration, definitions)
  end

  def global_ease(duration, *definitions)
    __ease_at(Kernel.global_tick_count, duration, definitions)
  end

  # The defaults are passed through for callers that read them; the easing
  # itself does not use them.
  def ease_extended(tick_count_override, duration, default_before, default_after, *definitions)
    Lumo::Easing.ease_extended(self, tick_count_override, self + duration,
                               default_before, default_after, *definitions)
  end

  def ease_spline(duration, spline)
    Lumo::Easing.ease_spline_extended(self, Kernel.tick_count, self + duration, spline)
  end

  def global_ease_spline(duration, spline)
    Lumo::Easing.ease_spline_extended(self, Kernel.global_tick_count, self + duration, spline)
  end

  def ease_spline_extended(tick_count_override, duration, spline)
    Lumo::Easing.ease_spline_extended(self, tick_count_override, self + duration, spline)
  end

  # self ÷ n as a Float, within 0..1. A zero-length span counts as complete
  # from its first tick on, so 0 ÷ 0 gives 1.0 instead of NaN (which no
  # comparison would ever clamp).
  def percentage_of(n)
    return 1.0 if n == 0 && self == 0

    ratio = self / n.to_f
    if ratio < 0
      0.0
    elsif ratio > 1
      1.0
    else
      ratio
    end
  end

  def cap_min_max(min, max)
    return min if self < min
    return max if self > max

    self
  end

  def elapsed_time(tick_count_override = nil)
    (tick_count_override || Kernel.tick_count) - self
  end

  def elapsed_time_percent(duration)
    elapsed_time.percentage_of(duration)
  end

  def new?
    elapsed_time == 0
  end

  def elapsed?(offset = 0, tick_count_override = nil)
    self + offset < (tick_count_override || Kernel.tick_count)
  end

  # The frame of an animation of frame_count frames, each shown for hold_for
  # ticks, that started at tick self; nil before it starts and, when it does
  # not repeat, once it is over. Takes the four values in order or as a Hash
  # with the keys count, hold_for, repeat and tick_count_override.
  def frame_index(*args)
    if args.length == 1 && args[0].is_a?(Hash)
      opts = args[0]
      frame_count = opts[:count]
      hold_for = opts[:hold_for]
      repeat = opts[:repeat]
      tick_count_override = opts[:tick_count_override]
    else
      frame_count, hold_for, repeat, tick_count_override = args
    end
    tick_count_override ||= Kernel.tick_count
    animation_length = hold_for * frame_count
    # Whether the animation has begun is judged by the game's own clock even
    # when the caller supplies another tick.
    return nil if Kernel.tick_count < self
    return nil if !repeat && self + animation_length <= tick_count_override

    (elapsed_time(tick_count_override) / hold_for.to_f).to_i % frame_count
  rescue => e
    raise "* ERROR:\n#{args}\n#{e}\n"
  end

  private

  def __ease_at(current_tick, duration, definitions)
    Lumo::Easing.ease_extended(self, current_tick, self + duration,
                               Lumo::Easing.initial_value(*definitions),
                               Lumo::Easing.final_value(*definitions),
                               *definitions)
  end
end
