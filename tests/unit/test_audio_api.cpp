// args.audio as games use it, reconciled by the engine on OpenAL's null
// device: the entry contract and its defaults, the identity rules of
// entries and handles, producer procedures, Lumo::Sound and the older
// interface with its LUMO_LEGACY_AUDIO_API_* keys.
#include <gtest/gtest.h>

#include <mruby.h>
#include <mruby/compile.h>
#include <physfs.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/audio/audio_engine.hpp"
#include "engine/ffi/ffi_audio.hpp"
#include "log_capture.hpp"
#include "script_fixture.hpp"
#include "sound_files.hpp"

namespace fs = std::filesystem;

namespace {

class AudioApi : public ScriptTest {
protected:
    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 0);
        ScriptTest::SetUp();
        std::string templ = (fs::temp_directory_path() / "korvex-audio-api-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root_ = templ;
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(root_.c_str(), nullptr, 1), 0);
        std::ofstream(root_ / "tone.wav", std::ios::binary) << make_wav({.rate = 22050, .seconds = 0.5});
        std::ofstream(root_ / "blip.wav", std::ios::binary) << make_wav({.rate = 22050, .seconds = 0.05});
        ASSERT_TRUE(audio_init());
        eval("$a = $lumo.args");
        take_log();
    }

    void TearDown() override {
        // Sources hold interpreter objects: they go before the interpreter.
        audio_quit();
        PHYSFS_deinit();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        ScriptTest::TearDown();
    }

    void sync() { audio_sync_sources(&host); }

    // Syncs every 10 ms until the Ruby condition holds or seconds pass.
    bool sync_until(const std::string& condition, double seconds = 5) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            sync();
            if (eval(condition) == "true") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path root_;
};

TEST_F(AudioApi, SoundParseTakesPathsAndSoundsAndRefusesTheRest) {
    EXPECT_EQ(eval("[Lumo::Sound.parse(nil), Lumo::Sound.parse(false)]"), "[nil, nil]");
    EXPECT_EQ(eval("Lumo::Sound.parse('a.wav').path"), "\"a.wav\"");
    EXPECT_EQ(eval("s = Lumo::Sound.new(path: 'b.ogg'); Lumo::Sound.parse(s).equal?(s)"), "true");
    EXPECT_EQ(eval("Lumo::Sound.new.path"), "nil");
    EXPECT_EQ(eval("Lumo::Sound.parse(42)"),
              "raised: * ERROR: I don't know how to parse 42 into a Lumo::Sound. (RuntimeError)");
}

TEST_F(AudioApi, EntriesStartGetTheirFactsAndBrokenOnesLeave) {
    eval(R"(
$a.audio.merge!(
  tone: { input: 'tone.wav', gain: 0.5 },
  missing: { input: 'missing.wav' },
  no_input: { gain: 1 },
  number: 42,
  fake_handle: { input: 'tone.wav', cptr: 'not a handle' },
  stream_of_nothing: { input: [1, 8000, :not_samples] },
  mono: { input: [1, 8000, [0.25] * 4000] },
  stereo: { input: [2, 48000, [0.0] * 96000] })
)");
    // Files decode off the step: on a busy machine a step or two later.
    ASSERT_TRUE(sync_until("$a.audio.keys == [:tone, :mono, :stereo] && $a.audio[:tone][:length] > 0"))
        << eval("$a.audio");
    EXPECT_EQ(eval("$a.audio[:tone][:cptr].class"), "FFI::CPtr");
    EXPECT_EQ(eval("$a.audio[:tone][:cptr].inspect"), "\"#<FFI::CPtr(audio source)>\"");
    EXPECT_EQ(eval("$a.audio.values.map { |e| e[:length] }"), "[0.5, 0.5, 1.0]");
    EXPECT_EQ(eval("$a.audio.values.all? { |e| e[:playtime].is_a?(Float) }"), "true");
    EXPECT_EQ(audio_active_source_count(), 3);
}

TEST_F(AudioApi, PropertiesFollowTheirDefaults) {
    struct Case {
        const char* entry;
        float gain, pitch, x;
        bool looping, paused;
    };
    const Case cases[] = {
        {"{}", 1, 1, 0, false, false},
        {"{ gain: nil, pitch: nil, x: nil }", 1, 1, 0, false, false},
        {"{ gain: false, pitch: true, x: true }", 0, 0, 0, false, false},
        {"{ gain: 0.5, pitch: 2, x: -1 }", 0.5f, 2, -1, false, false},
        {"{ gain: 'loud', x: :left }", 0, 1, 0, false, false},
        {"{ looping: 0, paused: 'yes' }", 1, 1, 0, true, true},
        {"{ looping: false, paused: nil }", 1, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        mrb_value entry = mrb_load_string(host.mrb, c.entry);
        ASSERT_EQ(host.mrb->exc, nullptr);
        AudioSource read;
        audio_read_properties(host.mrb, entry, &read);
        EXPECT_FLOAT_EQ(read.gain, c.gain);
        EXPECT_FLOAT_EQ(read.pitch, c.pitch);
        EXPECT_FLOAT_EQ(read.x, c.x);
        EXPECT_EQ(read.looping, c.looping);
        EXPECT_EQ(read.paused, c.paused);
    }
}

// A file still decoding has no length yet: it used to read 0.0, and a game
// dividing by it got Infinity.
TEST_F(AudioApi, TheLengthIsNilUntilTheFileIsDecodedThenItsDuration) {
    const std::string ogg = encode_sound(make_wav({.rate = 44100, .seconds = 60, .frequency = 440}), "ogg");
    ASSERT_FALSE(ogg.empty());
    std::ofstream(root_ / "long.ogg", std::ios::binary) << ogg;
    eval("$a.audio[:long] = { input: 'long.ogg' }");
    sync();
    EXPECT_EQ(eval("$a.audio[:long][:length]"), "nil");
    ASSERT_TRUE(sync_until("$a.audio[:long][:length].is_a?(Float)", 30)) << eval("$a.audio");
    EXPECT_EQ(eval("($a.audio[:long][:length] - 60).abs < 0.05"), "true");
}

TEST_F(AudioApi, AnEntryKeepsItsSoundAndAFreshHashRestartsIt) {
    eval("$a.audio[:tone] = { input: 'tone.wav' }; $first = $a.audio[:tone]");
    ASSERT_TRUE(sync_until("$first[:length] > 0"));
    eval("$handle = $first[:cptr]");
    // The same Hash, even with another input, keeps its sound.
    eval("$first[:input] = 'blip.wav'");
    sync();
    EXPECT_EQ(eval("$a.audio[:tone][:cptr].equal?($handle)"), "true");
    EXPECT_EQ(eval("$a.audio[:tone][:length]"), "0.5");
    // A new Hash under the same key is a new sound; the old one stops.
    eval("$a.audio[:tone] = { input: 'tone.wav' }");
    sync();
    EXPECT_EQ(eval("$a.audio[:tone][:cptr].equal?($handle)"), "false");
    EXPECT_EQ(audio_active_source_count(), 1);
}

// Handles the game copied, emptied or kept past their sound start new sounds,
// never reach a stopped one, and never give one sound to two entries.
TEST_F(AudioApi, CopiedEmptyAndStaleHandlesMakeNewSounds) {
    eval("$a.audio[:one] = { input: 'tone.wav' }");
    sync();
    eval("$a.audio[:copy] = $a.audio[:one].dup");  // shares the handle object
    sync();
    EXPECT_EQ(eval("$a.audio[:copy][:cptr].equal?($a.audio[:one][:cptr])"), "false");
    EXPECT_EQ(audio_active_source_count(), 2);

    eval("$a.audio[:dup_handle] = { input: 'tone.wav', cptr: $a.audio[:one][:cptr].dup }");
    eval("$a.audio[:empty] = { input: 'tone.wav', cptr: FFI::CPtr.new }");
    sync();
    EXPECT_EQ(audio_active_source_count(), 4);

    // Removed, synced (its sound stops), then put back: a new sound.
    eval("$kept = $a.audio.delete(:one); $old = $kept[:cptr]");
    sync();
    EXPECT_EQ(audio_active_source_count(), 3);
    eval("$a.audio[:one] = $kept");
    sync();
    EXPECT_EQ(audio_active_source_count(), 4);
    EXPECT_EQ(eval("$kept[:cptr].equal?($old)"), "false");

    // The same Hash under two keys: one sound per step, never shared.
    eval("$a.audio.clear; $twice = { input: 'tone.wav' }; $a.audio[:x] = $twice; $a.audio[:y] = $twice");
    sync();
    sync();
    EXPECT_EQ(audio_active_source_count(), 2);
    EXPECT_EQ(eval("$a.audio.keys"), "[:x, :y]");
}

TEST_F(AudioApi, AudioThatIsNotAHashStopsEverySound) {
    eval("$a.audio[:tone] = { input: 'tone.wav' }");
    sync();
    ASSERT_EQ(audio_active_source_count(), 1);
    // A frozen entry cannot carry its handle: it leaves, quietly.
    eval("$a.audio[:frozen] = { input: 'tone.wav' }.freeze");
    sync();
    EXPECT_EQ(eval("$a.audio.keys"), "[:tone]");
    EXPECT_EQ(log_lines_mentioning("FrozenError"), 0);

    // An exception from `audio` itself leaves the sounds as they are.
    eval("class Lumo::Runtime; alias audio_before_probe audio; def audio; raise 'probe'; end; end");
    sync();
    EXPECT_EQ(audio_active_source_count(), 1);
    eval("class Lumo::Runtime; alias audio audio_before_probe; end");

    eval("$a.audio = :silence");
    sync();
    EXPECT_EQ(audio_active_source_count(), 0);
}

TEST_F(AudioApi, FinishedSoundsLeaveAndLoopingOnesStayUntilRemoved) {
    eval("$once = { input: 'blip.wav' }; $a.audio[:once] = $once; $a.audio[:loop] = { input: 'blip.wav', looping: true }");
    ASSERT_TRUE(sync_until("!$a.audio.key?(:once)"));
    EXPECT_EQ(eval("$once.key?(:cptr)"), "false");
    // Another blip played to its end: the loop has come round once more.
    eval("$a.audio[:clock] = { input: 'blip.wav' }");
    ASSERT_TRUE(sync_until("!$a.audio.key?(:clock)"));
    EXPECT_EQ(eval("$a.audio.keys"), "[:loop]");
    eval("$a.audio.delete(:loop)");
    sync();
    EXPECT_EQ(audio_active_source_count(), 0);
}

TEST_F(AudioApi, PausedEntryHoldsItsPlaytime) {
    eval("$a.audio[:tone] = { input: 'tone.wav', playtime: 0.2 }");
    ASSERT_TRUE(sync_until("$a.audio[:tone][:length] > 0"));
    EXPECT_EQ(eval("$a.audio[:tone][:playtime] >= 0.2"), "true");
    eval("$a.audio[:tone][:paused] = true");
    sync();
    eval("$held = $a.audio[:tone][:playtime]");
    // The last tenth of a second of the tone, played meanwhile by another entry.
    eval("$a.audio[:clock] = { input: 'tone.wav', playtime: 0.4 }");
    ASSERT_TRUE(sync_until("!$a.audio.key?(:clock)"));
    EXPECT_EQ(eval("$a.audio[:tone][:playtime] == $held"), "true");
    eval("$a.audio[:tone][:paused] = false");
    EXPECT_TRUE(sync_until("$a.audio[:tone][:playtime] > $held", 2)) << eval("[$held, $a.audio]");
}

TEST_F(AudioApi, ProducerProcedureIsKeptAliveAndItsNonNumbersSkipped) {
    eval(R"(
$calls = 0
$a.audio[:stream] = { input: [1, 8000, proc { $calls += 1; [0.1, 'x', nil, 0.2, Float::NAN] * 400 }] }
)");
    sync();
    EXPECT_EQ(eval("$calls"), "2");
    EXPECT_EQ(eval("$a.audio[:stream][:length]"), "0.0");
    ASSERT_NE(audio_newest_source(), nullptr);
    // 400 of each number (NaN played as silence), the rest skipped.
    EXPECT_EQ(audio_newest_source()->stream_frames[0], 1200);
    // Only the engine still holds the procedure now.
    eval("$a.audio[:stream][:input] = nil; GC.start; GC.start");
    EXPECT_TRUE(sync_until("$calls > 4"));
    eval("$a.audio.clear");
    sync();
    EXPECT_EQ(audio_active_source_count(), 0);
}

TEST_F(AudioApi, ProducerThatRaisesOrReturnsNothingEndsItsSound) {
    eval(R"(
$a.audio[:raises] = { input: [1, 8000, proc { raise 'no more' }] }
$a.audio[:nothing] = { input: [1, 8000, proc { [] }] }
$a.audio[:words] = { input: [1, 8000, proc { 'la la' }] }
$a.audio[:lambda] = { input: [1, 8000, lambda { |n| [0.0] * n }] }
)");
    sync();
    EXPECT_EQ(eval("$a.audio.keys"), "[]");
    EXPECT_EQ(audio_active_source_count(), 0);
    EXPECT_EQ(log_lines_mentioning("A sound procedure raised"), 2);
}

TEST_F(AudioApi, OuputsSoundsBecomeLegacyEntries) {
    eval(R"(
def after_tick
  $a.passes << $a.outputs
  $a.outputs.tick
  $lumo.migrate_legacy_sounds
  $a.passes.clear
end
$a.outputs.sounds << 'boom.wav' << 'boom.wav' << Lumo::Sound.new(path: 'theme.ogg') << 'notes.txt'
after_tick
)");
    EXPECT_EQ(eval("$a.audio.keys"),
              "[:LUMO_LEGACY_AUDIO_API_SOUND_1, :LUMO_LEGACY_AUDIO_API_SOUND_2, :LUMO_LEGACY_AUDIO_API_MUSIC]");
    EXPECT_EQ(eval("$a.audio[:LUMO_LEGACY_AUDIO_API_SOUND_2]"), "{:input=>\"boom.wav\"}");
    EXPECT_EQ(eval("$a.audio[:LUMO_LEGACY_AUDIO_API_MUSIC]"), "{:input=>\"theme.ogg\", :looping=>true}");
    EXPECT_EQ(eval("$a.outputs.sounds"), "[]");

    // The same music again does not restart it; another replaces it.
    eval("$music = $a.audio[:LUMO_LEGACY_AUDIO_API_MUSIC]; $a.outputs.sounds << 'theme.ogg'; after_tick");
    EXPECT_EQ(eval("$a.audio[:LUMO_LEGACY_AUDIO_API_MUSIC].equal?($music)"), "true");
    eval("$lumo.queue_music('other.mp3', false); after_tick");
    EXPECT_EQ(eval("$a.audio[:LUMO_LEGACY_AUDIO_API_MUSIC]"), "{:input=>\"other.mp3\", :looping=>false}");
    // Stopped and asked for again in one tick: it starts over.
    eval("$music = $a.audio[:LUMO_LEGACY_AUDIO_API_MUSIC]; $lumo.stop_music; $lumo.queue_music('other.mp3', false); after_tick");
    EXPECT_EQ(eval("$a.audio[:LUMO_LEGACY_AUDIO_API_MUSIC].equal?($music)"), "false");
    eval("$lumo.stop_music; $lumo.queue_sound('jingle.ogg'); after_tick");
    EXPECT_EQ(eval("$a.audio.key?(:LUMO_LEGACY_AUDIO_API_MUSIC)"), "false");
    EXPECT_EQ(eval("$a.audio[:LUMO_LEGACY_AUDIO_API_SOUND_3]"), "{:input=>\"jingle.ogg\"}");

    // After a reset the game's music plays again.
    eval("$lumo.queue_music('theme.ogg', true); after_tick");
    eval("$lumo.send(:__reset__)");
    EXPECT_EQ(eval("$a.audio"), "{}");
    EXPECT_EQ(eval("$lumo.queue_music('theme.ogg', true)"), "\"theme.ogg\"");
}

TEST_F(AudioApi, LegacySoundKeysAreReusedOnceTheirSoundsEnd) {
    eval(R"(
$a.audio[:LUMO_LEGACY_AUDIO_API_SOUND_2] = { input: 'still playing.wav' }
$lumo.instance_variable_set(:@legacy_sound_index, Lumo::Runtime::LEGACY_SOUND_KEY_COUNT)
$lumo.queue_sound('a.wav'); $lumo.queue_sound('b.wav'); $lumo.migrate_legacy_sounds
)");
    EXPECT_EQ(eval("$a.audio.keys"),
              "[:LUMO_LEGACY_AUDIO_API_SOUND_2, :LUMO_LEGACY_AUDIO_API_SOUND_1, :LUMO_LEGACY_AUDIO_API_SOUND_3]");
    EXPECT_EQ(eval("$a.audio[:LUMO_LEGACY_AUDIO_API_SOUND_2]"), "{:input=>\"still playing.wav\"}");
}

}  // namespace
