// Games play sound on the real engine. With OpenAL Soft's "wave" backend the
// mix is recorded to a file and judged stretch by stretch (level, balance,
// pitch, gaps); the other runs play on the null driver or on no device.
// Phases are timed by the engine's millisecond clock and separated by
// silence, so a busy machine shifts them without spoiling the result.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "sound_files.hpp"
#include "wave_capture.hpp"

namespace {

class Audio : public EngineTest {
protected:
    Audio() {
        game_id = "audio";
        game_title = "Audio";
    }

    // Runs the game with the mix written to mix.wav.
    GameRun run_recorded(double timeout_seconds = 60) {
        // The absolute path is written into the OpenAL Soft config file, so the wave backend
        // records to the same mix.wav that capture() later reads back.
        const std::string mix = (root() / "mix.wav").string();
        // HRTF is off so that panning shows up as plain left and right peak levels. The fixed
        // 44100 Hz rate gives the frequency checks a known sample rate.
        write_file("alsoft.conf", "[general]\nhrtf = false\nfrequency = 44100\n[wave]\nfile = " + mix + "\n");
        // ALSOFT_DRIVERS limits OpenAL Soft to its wave backend, and ALSOFT_CONF points it at the
        // config written just above.
        return run({.args = {"game"},
                    .timeout_seconds = timeout_seconds,
                    .env = {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", (root() / "alsoft.conf").string()}}});
    }

    // Only meaningful after run_recorded has returned, since the file is written by the game's
    // run.
    WaveCapture capture() const { return read_wave_capture(read_file("mix.wav")); }
};

// Phases of 400 ms with 300 ms of silence between, on the engine's clock.
const char* kPhasedGame = R"(
def phase(args, count)
  $start ||= args.lumo.sdl_tick
  t = args.lumo.sdl_tick - $start - 300
  return [nil, false] if t < 0
  i = t.div(700)
  $lumo.request_quit if i > count
  [i, i < count && t % 700 < 400]
end
)";

TEST_F(Audio, GainPanAndPitchShapeWhatIsHeard) {
    write_file("game/sounds/tone.wav", make_wav({.rate = 44100, .seconds = 1.0, .frequency = 1000}));
    // With 6 phases the clock works like this: at 1500 ms, t = 1200, so i = 1 and 1200 % 700 =
    // 500, which is not below 400, so the tone is off. The game quits once i > 6, which is about
    // 5.2 s after its first tick. Because of `||=`, each phase keeps one Hash and the sound starts
    // once; deleting it in the gap makes the next phase start fresh with its own settings.
    write_game(std::string(kPhasedGame) + R"(
PHASES = [{ gain: 1.0 }, { gain: 0.5 }, { gain: 0 }, { x: -1.0 }, { x: 1.0 }, { pitch: 2.0 }]
def tick args
  i, on = phase(args, PHASES.size)
  if on
    args.audio[:tone] ||= { input: 'sounds/tone.wav', looping: true }.merge(PHASES[i])
  else
    args.audio.delete(:tone)
  end
end
)");
    GameRun r = run_recorded();
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.out;
    WaveCapture mix = capture();
    ASSERT_TRUE(mix.error.empty()) << mix.error;
    std::vector<HeardSegment> heard = heard_segments(mix);
    // Six phases, one of them at gain 0: five are heard.
    ASSERT_EQ(heard.size(), 5u) << describe(heard);
    if (getenv("KORVEX_SHOW_HEARD")) std::cout << describe(heard);
    for (const HeardSegment& s : heard) {
        // Each phase lasts 400 ms. The bounds leave room for tick timing and for where the level
        // crosses the heard threshold.
        EXPECT_GT(s.seconds, 0.25) << s;
        EXPECT_LT(s.seconds, 0.6) << s;
    }
    // The gain-0 phase leaves no segment, so heard[2] is already the x: -1.0 phase.
    const HeardSegment &full = heard[0], &half = heard[1], &left = heard[2], &right = heard[3], &high = heard[4];
    EXPECT_NEAR(full.frequency, 1000, 50) << full;
    EXPECT_NEAR(full.peak_left / full.peak_right, 1.0, 0.2) << full;
    // For example, a full peak of 0.8 must give a half peak between 0.336 and 0.464.
    EXPECT_NEAR(half.peak() / full.peak(), 0.5, 0.08) << half;
    EXPECT_GT(left.peak_left, 2 * left.peak_right) << left;
    EXPECT_GT(right.peak_right, 2 * right.peak_left) << right;
    // Pitch 2.0 doubles the 1000 Hz tone.
    EXPECT_NEAR(high.frequency, 2000, 100) << high;
}

TEST_F(Audio, ProceduralSoundsPlayWithoutGaps) {
    // Each call to sine_chunk returns 22050 / 4 = 5512 samples. It advances $phase_step by exactly
    // that many steps, so the next chunk continues the wave without a jump. The static array holds
    // 22050 * 3 / 10 * 2 = 13230 values, and i / 2 gives both channels of a frame the same value.
    // That makes 6615 stereo frames, 0.3 s at 22050 Hz.
    write_game(std::string(kPhasedGame) + R"(
RATE = 22050
$phase_step = 0.0
# A quarter of a second of 440 Hz per call, carrying on where the last ended.
def sine_chunk
  step = 2 * Math::PI * 440 / RATE
  samples = Array.new(RATE / 4) { |i| 0.5 * Math.sin($phase_step + i * step) }
  $phase_step += (RATE / 4) * step
  samples
end
def tick args
  $start ||= args.lumo.sdl_tick
  t = args.lumo.sdl_tick - $start
  if t >= 300 && t < 1800
    args.audio[:stream] ||= { input: [1, RATE, proc { sine_chunk }] }
  else
    args.audio.delete(:stream)
  end
  if t >= 2100 && !$static_started
    $static_started = true
    args.audio[:static] = { input: [2, RATE, Array.new(RATE * 3 / 10 * 2) { |i| 0.5 * Math.sin((i / 2) * 2 * Math::PI * 660 / RATE) }] }
  end
  say "static gone" if $static_started && !$said_gone && !args.audio.key?(:static) && ($said_gone = true)
  $lumo.request_quit if t > 2900
end
)");
    GameRun r = run_recorded();
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.out;
    WaveCapture mix = capture();
    ASSERT_TRUE(mix.error.empty()) << mix.error;
    std::vector<HeardSegment> heard = heard_segments(mix, 0.02f, 0.015);
    // The stream plays from 300 to 1800 ms and the array starts at 2100, so 300 ms of silence
    // keeps them two separate segments.
    ASSERT_EQ(heard.size(), 2u) << describe(heard);
    const HeardSegment &stream = heard[0], &once = heard[1];
    // Streamed until its entry went, in one piece.
    EXPECT_NEAR(stream.seconds, 1.5, 0.3) << stream;
    // A chunk arriving late would show up as a gap inside the stream's segment.
    EXPECT_EQ(stream.longest_gap, 0.0) << stream;
    EXPECT_NEAR(stream.frequency, 440, 20) << stream;
    // The ready array: 0.3 s of stereo, once.
    EXPECT_NEAR(once.seconds, 0.3, 0.06) << once;
    EXPECT_NEAR(once.frequency, 660, 30) << once;
    std::vector<std::string> lines = said(log());
    // The line is said only after the engine itself has removed the finished one-shot entry, since
    // the game never deletes :static.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "static gone"), lines.end()) << log();
}

// Seek, pause and loop, each heard; a sound that ends leaves args.audio.
TEST_F(Audio, SeekPauseAndLoopAreHeardAndEndedSoundsLeave) {
    write_file("game/sounds/tone.wav", make_wav({.rate = 44100, .seconds = 1.0, .frequency = 1000}));
    write_file("game/sounds/blip.wav", make_wav({.rate = 44100, .seconds = 0.2, .frequency = 500}));
    // The seek sound starts once: assigning the tick to $seek_started is truthy and ends the
    // condition. The elapsed time is rounded to the nearest 100 ms, so 340 ms is said as 300. The
    // pause sound plays from 1100 ms, is paused from 1400 to 1900, and its playtime is sampled at
    // 1500 and compared at 1800. The blip loops from 3000 until the game deletes it at 3800.
    write_game(R"(
def tick args
  $start ||= args.lumo.sdl_tick
  t = args.lumo.sdl_tick - $start
  audio = args.audio
  # Sought to 0.7 s of 1 s: heard for 0.3 s, then gone by itself.
  audio[:seek] = { input: 'sounds/tone.wav', playtime: 0.7 } if t >= 300 && !$seek_started && ($seek_started = t)
  if $seek_started && !$seek_gone && !audio.key?(:seek)
    $seek_gone = true
    say "seek gone after #{((t - $seek_started) / 100.0).round * 100} ms"
  end
  # Paused after 0.3 s for 0.5 s, then played to its end.
  audio[:pause] = { input: 'sounds/tone.wav' } if t >= 1100 && !$pause_started && ($pause_started = true)
  if audio[:pause]
    audio[:pause][:paused] = t >= 1400 && t < 1900
    $held ||= audio[:pause][:playtime] if t >= 1500
    say "held #{(audio[:pause][:playtime] - $held).abs < 0.001}" if t >= 1800 && !$said_held && ($said_held = true)
  end
  # A 0.2 s sound looping for 0.8 s, until the game removes it.
  audio[:loop] = { input: 'sounds/blip.wav', looping: true } if t >= 3000 && t < 3800 && !audio[:loop]
  say "loop still there" if t >= 3600 && audio[:loop] && !$said_loop && ($said_loop = true)
  audio.delete(:loop) if t >= 3800
  $lumo.request_quit if t > 4300
end
)");
    GameRun r = run_recorded();
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.out;
    WaveCapture mix = capture();
    ASSERT_TRUE(mix.error.empty()) << mix.error;
    std::vector<HeardSegment> heard = heard_segments(mix);
    ASSERT_EQ(heard.size(), 4u) << describe(heard);
    EXPECT_NEAR(heard[0].seconds, 0.3, 0.12) << heard[0];  // the rest after the seek
    EXPECT_NEAR(heard[1].seconds, 0.3, 0.12) << heard[1];  // before the pause
    EXPECT_NEAR(heard[2].seconds, 0.7, 0.12) << heard[2];  // the rest after it
    // The gap from the end of the first part to the start of the resumed part is the 0.5 s pause.
    EXPECT_NEAR(heard[2].start - (heard[1].start + heard[1].seconds), 0.5, 0.15);
    EXPECT_NEAR(heard[3].seconds, 0.8, 0.15) << heard[3];  // four times round the loop
    EXPECT_NEAR(heard[3].frequency, 500, 30) << heard[3];
    std::vector<std::string> lines = said(log());
    // Three lines are expected: the seek line, "held true" and "loop still there".
    EXPECT_EQ(lines.size(), 3u) << log();
    for (const std::string& expected : {"held true", "loop still there"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << log();
    }
    bool seek_gone_in_time = false;
    for (const std::string& line : lines) {
        // Seek timings are accepted from 200 to 500 ms, allowing for tick timing around the
        // expected 300 ms.
        for (int ms : {200, 300, 400, 500}) seek_gone_in_time |= line == "seek gone after " + std::to_string(ms) + " ms";
    }
    EXPECT_TRUE(seek_gone_in_time) << log();
}

// Lengths by content, identity of entries, and files that cannot play, on
// the null driver: every damaged file leaves with one log line and the
// game runs on.
TEST_F(Audio, FilesAreKnownByContentAndBadOnesLeaveQuietly) {
    const std::string wav = make_wav({.rate = 22050, .seconds = 0.5});
    const std::string ogg = encode_sound(wav, "ogg");
    const std::string mp3 = encode_sound(make_wav({.rate = 44100, .seconds = 0.5}), "mp3");
    // An empty result fails the test instead of skipping it.
    ASSERT_FALSE(ogg.empty() || mp3.empty()) << "oggenc and lame are needed";
    write_file("game/sounds/a.wav", wav);
    write_file("game/sounds/b.ogg", ogg);
    write_file("game/sounds/c.mp3", mp3);
    // WAV bytes under an .ogg name must still give a length of 0.5 s, because the content, not the
    // name, decides how the file is read.
    write_file("game/sounds/wav_named.ogg", wav);
    write_file("game/sounds/cut.wav", wav.substr(0, 30));
    write_file("game/sounds/cut.ogg", ogg.substr(0, 60));
    // A single byte repeated 2000 times.
    write_file("game/sounds/noise.mp3", std::string(2000, '\x5a'));
    write_file("game/sounds/empty.wav", "");
    // At tick 1 every file is added with looping, so the good ones are still present at tick 20.
    // The bad ones must have left args.audio by then, so only the good keys remain. :fresh is
    // assigned a new Hash every tick until tick 19, so its playtime stays near zero. :kept has
    // played about 19 ticks, which is at least 0.3 s at 60 ticks a second.
    write_game(R"(
GOOD = %w[a.wav b.ogg c.mp3 wav_named.ogg]
BAD = %w[cut.wav cut.ogg noise.mp3 empty.wav missing.wav]
def tick args
  audio = args.audio
  if args.tick_count == 1
    (GOOD + BAD).each { |name| audio[name] = { input: "sounds/#{name}", looping: true } }
    audio[:kept] = { input: 'sounds/a.wav' }
  end
  if args.tick_count == 20
    say "fresh #{audio[:fresh][:playtime] < 0.1} kept #{audio[:kept][:playtime] > 0.2}"
    say "lengths #{GOOD.map { |name| audio[name] && audio[name][:length].round(2) }.inspect}"
    say "keys #{(audio.keys - [:kept, :fresh]).inspect}"
  end
  # A fresh Hash every tick starts the sound again every tick.
  audio[:fresh] = { input: 'sounds/a.wav' } if args.tick_count >= 1 && args.tick_count < 20
  $lumo.request_quit if args.tick_count == 30
end
)");
    GameRun r = run({.args = {"game"}, .timeout_seconds = 60});
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const std::string text = log();
    EXPECT_EQ(said(text), (std::vector<std::string>{
                              "fresh true kept true",
                              "lengths [0.5, 0.5, 0.5, 0.5]",
                              R"(keys ["a.wav", "b.ogg", "c.mp3", "wav_named.ogg"])",
                          }))
        << text;
    // Each broken or missing file must log exactly one "Can't play" line, even though the game
    // keeps running for 30 ticks afterwards.
    for (const char* name : {"cut.wav", "cut.ogg", "noise.mp3", "empty.wav", "missing.wav"}) {
        int lines = 0;
        for (const std::string& line : text_lines(text)) {
            lines += line.find(std::string("Can't play 'sounds/") + name + "'") != std::string::npos;
        }
        EXPECT_EQ(lines, 1) << name << "\n" << text;
    }
}

// No usable audio device: the game starts, a warning says why it is quiet,
// and sounds run their course on a silent device.
TEST_F(Audio, WithoutADeviceSoundsPlaySilently) {
    write_file("game/sounds/blip.wav", make_wav({.rate = 22050, .seconds = 0.2}));
    // While the entry exists, $length holds its last reported length. When the entry goes, the
    // length is said and the game quits 5 ticks later; tick 120 is the cap if the sound never
    // ends.
    write_game(R"(
def tick args
  args.audio[:blip] = { input: 'sounds/blip.wav' } if args.tick_count == 1
  $length = args.audio[:blip][:length] if args.audio[:blip]
  if args.tick_count > 1 && !args.audio.key?(:blip) && !$gone
    $gone = args.tick_count
    say "gone after a length of #{$length.round(3)}"
  end
  $lumo.request_quit if args.tick_count == 120 || ($gone && args.tick_count > $gone + 5)
end
)");
    // An unknown backend name leaves OpenAL Soft no device to open.
    GameRun r = run({.args = {"game"}, .timeout_seconds = 60, .env = {{"ALSOFT_DRIVERS", "no-such-backend"}}});
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    const std::string text = log();
    EXPECT_TRUE(contains_line_with(text, "No audio device could be opened; sound plays on a silent device.")) << text;
    EXPECT_EQ(said(text), (std::vector<std::string>{"gone after a length of 0.2"})) << text;
}

// The sound toy in samples/ makes its sounds on keys.
TEST_F(Audio, SoundToyPlaysOnKeys) {
    namespace fs = std::filesystem;
    // Copying the sample into the test root lets main.rb be extended without changing the source
    // tree.
    fs::copy(fs::path(KORVEX_SOURCE_DIR) / "samples" / "sound_toy", root() / "toy", fs::copy_options::recursive);
    const std::string main_rb = read_file("toy/app/main.rb");
    // The appended tick wraps the toy's tick through the alias. When there is no keyboard model,
    // it calls the toy's actions at the same ticks that keys.txt presses their keys. Sounds are
    // recorded once each, in the order they gained a cptr, up to tick 30.
    write_file("toy/app/main.rb", main_rb + R"(
alias toy_tick_before_probe tick
def tick args
  # TRANSITION: until the keyboard model joins, the probe presses for it.
  unless args.inputs.keyboard
    { 10 => :play_chime, 12 => :play_pluck, 14 => :toggle_tone, 40 => :toggle_tone }.each do |at, action|
      send(action, args) if Kernel.tick_count == at
    end
    move_tone(args, 0.25) if Kernel.tick_count == 16
  end
  toy_tick_before_probe args
  # Every sound that played from the first press to tick 30, in the order
  # they began: a busy machine's slow ticks may see the chime end early.
  $began ||= []
  args.audio.each { |k, v| $began << k if v[:cptr] && !$began.include?(k) } if Kernel.tick_count <= 30
  if Kernel.tick_count == 30
    $lumo.ffi_misc.log('Game', 2, $began.map { |k| "#{k}:playing" }.join(' '))
  end
  if Kernel.tick_count == 60
    playing = args.audio.map { |k, v| "#{k}:#{v[:cptr] ? 'playing' : 'new'}" }
    $lumo.ffi_misc.log('Game', 2, playing.empty? ? 'quiet' : playing.join(' '))
  end
  $lumo.request_quit if Kernel.tick_count == 61
end
)");
    // Keys are pressed at 10, 12, 14, 16 and 40, each released on the next tick. These match the
    // probe's fallback table, with Right standing for move_tone.
    write_file("keys.txt",
               "10 key_down w\n11 key_up w\n12 key_down o\n13 key_up o\n14 key_down t\n15 key_up t\n"
               "16 key_down Right\n17 key_up Right\n40 key_down t\n41 key_up t\n");
    GameRun r = run({.args = {"toy"}, .timeout_seconds = 60,
                     .env = {{"KORVEX_INPUT_SCRIPT", (root() / "keys.txt").string()}}});
    ASSERT_TRUE(r.exited) << r.err;
    ASSERT_EQ(r.exit_status, 0) << r.out;
    // The log file is named after the sample's game id.
    const std::string text = read_file("logs/sound_toy.log");
    // Matching "rror" catches both "Error" and "error".
    EXPECT_FALSE(contains_line_with(text, "rror")) << text;
    // By tick 30 the chime (0.4 s), the pluck (0.6 s) and the tone have
    // played; at 60 the tone is off and the other two have ended by
    // themselves (ticks are never faster than 60 a second).
    EXPECT_EQ(said(text), (std::vector<std::string>{"chime 1:playing pluck 2:playing tone:playing", "quiet"}))
        << text;
}

}  // namespace
