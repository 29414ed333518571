// The audio engine on OpenAL's null device: sources of every kind, the
// playtime rule, pausing, the decode cache with its refusals, streaming
// producers and the per-step claim of sources.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <SDL.h>
#include <physfs.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio_engine.hpp"
#include "engine/audio/audio_state.hpp"
#include "engine/files/vfs.hpp"
#include "log_capture.hpp"
#include "sound_files.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the audio engine on OpenAL's null driver against a temporary directory mounted as the
// PhysFS root, so tests can write sound files and play them by name. SetUp initialises PhysFS and
// mounts the directory before audio_init, TearDown undoes it in reverse, and both drain the
// captured log. A request is an AudioSource of one of three input kinds (a file, static samples or
// a producer callback) given to audio_play_source, which returns the engine's own source. Tests
// advance it with audio_update_source, and for whole steps between audio_sync_begin and
// audio_sync_end, which stops each source not claimed by audio_sync_keep.
class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sound goes nowhere, whatever the machine has (unless a run asks
        // for another driver itself).
        setenv("ALSOFT_DRIVERS", "null", 0);
        ensure_logging();
        // mkdtemp replaces the X's in place, so templ is written through data() and then becomes
        // root_.
        std::string templ = (fs::temp_directory_path() / "korvex-audio-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root_ = templ;
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        // Mounted at the root of the virtual tree, a file written as root_/name is readable as
        // name.
        ASSERT_NE(PHYSFS_mount(root_.c_str(), nullptr, 1), 0);
        ASSERT_TRUE(audio_init());
        // Drops what start-up logged, so each test's log counts begin at zero.
        take_log();
    }

    void TearDown() override {
        // Audio goes down before PhysFS, the reverse of SetUp; remove_all takes an error_code so a
        // failed clean-up does not throw.
        audio_quit();
        PHYSFS_deinit();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        take_log();
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream out(root_ / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    static AudioSource file_request(const std::string& path) {
        AudioSource request;
        request.input_kind = AUDIO_INPUT_FILE;
        // The request points into the caller's string and carries its length, so the path is not
        // read up to a NUL; the NUL-byte test depends on that.
        request.path = path.c_str();
        request.path_length = static_cast<uint32_t>(path.size());
        return request;
    }

    // A mono tone of the given seconds at 8 kHz, as floats.
    static std::vector<float> tone(double seconds, int channels = 1) {
        // The size is frames times channels, so tone(1.0, 2) holds 16000 floats that the engine
        // reads as interleaved frames; the sine has amplitude 0.5 and advances 0.3 radians per
        // float.
        std::vector<float> samples(static_cast<size_t>(seconds * 8000) * channels);
        for (size_t i = 0; i < samples.size(); i++) samples[i] = 0.5f * std::sin(float(i) * 0.3f);
        return samples;
    }

    static AudioSource static_request(const std::vector<float>& samples, int channels = 1) {
        AudioSource request;
        request.input_kind = AUDIO_INPUT_STATIC_PROCEDURAL;
        request.samples = samples.data();
        // sample_count counts floats across all channels, not frames, so a count of 1 in stereo is
        // half a frame.
        request.sample_count = static_cast<int32_t>(samples.size());
        request.channels = channels;
        // 8000 Hz matches tone(), so a source's length is sample_count / channels / 8000.
        request.frequency = 8000;
        return request;
    }

    static ALint state_of(const AudioSource* source) {
        ALint state = 0;
        // source->source is the OpenAL source name the engine generated for this source.
        alGetSourcei(source->source, AL_SOURCE_STATE, &state);
        return state;
    }

    // Polls the device until the AL source's position is past seconds;
    // false after the (generous) deadline.
    static bool device_played_to(ALuint al_source, float seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            ALfloat offset = 0;
            alGetSourcef(al_source, AL_SEC_OFFSET, &offset);
            if (offset > seconds) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Runs steps (begin, update the source, end) until done() or the time
    // runs out; the source is kept unless it finished.
    static bool drive(AudioSource* source, const std::function<bool()>& done, double seconds = 5) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            audio_sync_begin();
            // Each pass claims the source; without audio_sync_keep the step's end would stop it.
            // When done() is true, drive returns before audio_sync_end, and the source is left for
            // the test to check and stop.
            audio_sync_keep(source);
            audio_update_source(source);
            if (done()) return true;
            audio_sync_end();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    fs::path root_;
};

TEST_F(AudioEngineTest, StaticSourcePlaysWithItsLength) {
    std::vector<float> samples = tone(1.0, 2);
    AudioSource* source = audio_play_source(static_request(samples, 2));
    ASSERT_NE(source, nullptr);
    // 1.0 s comes from 16000 floats over 2 channels at 8000 Hz.
    EXPECT_FLOAT_EQ(source->length, 1.0f);
    EXPECT_EQ(state_of(source), AL_PLAYING);
    // The engine copied the samples: the caller's array may go.
    samples.assign(samples.size(), 9.0f);
    // The source the engine returns no longer points at the request's array, so the overwrite
    // above cannot change what plays.
    EXPECT_EQ(source->samples, nullptr);
    audio_stop_source(source);
    // Stopping the only source leaves none active.
    EXPECT_EQ(audio_active_source_count(), 0);
}

TEST_F(AudioEngineTest, PlaytimeRuleSeeksClampsAndIgnoresNegativeOrNaN) {
    struct Case {
        const char* name;
        bool looping;
        float playtime;
        float low, high;  // where the position is read back
        bool finished;
    };
    // On the 1 s tone, 1.5 on a looping sound starts over near 0 rather than at 0.5. On a plain
    // sound it ends the sound, with the position held at exactly 1.0. -2 and NaN leave the
    // position near the start.
    const Case cases[] = {
        {"a seek inside the sound", false, 0.6f, 0.59f, 0.9f, false},
        {"past the end of a looping sound starts over", true, 1.5f, 0.0f, 0.3f, false},
        {"past the end of another sound ends it", false, 1.5f, 1.0f, 1.0f, true},
        {"negative is no seek", false, -2.0f, 0.0f, 0.3f, false},
        {"NaN is no seek", false, NAN, 0.0f, 0.3f, false},
    };
    std::vector<float> samples = tone(1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSource request = static_request(samples);
        request.looping = c.looping;
        AudioSource* source = audio_play_source(request);
        ASSERT_NE(source, nullptr);
        // Writing playtime on the returned source is how a seek is asked for; the next update
        // applies it.
        source->playtime = c.playtime;
        audio_update_source(source);
        EXPECT_EQ(source->finished, c.finished);
        EXPECT_GE(source->current_playtime, c.low);
        EXPECT_LE(source->current_playtime, c.high);
        // After a real seek the engine writes its position back into playtime, so the same value
        // in a later step is not read as a new seek.
        if (!std::isnan(c.playtime) && c.playtime >= 0) EXPECT_EQ(source->playtime, source->current_playtime);
        audio_stop_source(source);
    }
}

TEST_F(AudioEngineTest, WritingBackThePositionIsNoSeek) {
    std::vector<float> samples = tone(2.0);
    AudioSource* source = audio_play_source(static_request(samples));
    ASSERT_NE(source, nullptr);
    source->playtime = 1.0f;
    audio_update_source(source);
    // The device plays on past what the game was given.
    ASSERT_TRUE(device_played_to(source->source, 1.1f));
    // The game hands back what it was given: the sound moves on from there.
    source->playtime = source->current_playtime;
    // The value handed back is the stale 1.0 reported before the device moved on. Because it
    // equals what the engine last reported, no seek happens and the position keeps going past
    // 1.05.
    audio_update_source(source);
    EXPECT_GT(source->current_playtime, 1.05f);
    audio_stop_source(source);
}

TEST_F(AudioEngineTest, PausedSourceWaitsAndStartsFromItsPlaytime) {
    std::vector<float> samples = tone(1.0);
    AudioSource request = static_request(samples);
    request.paused = true;
    request.playtime = 0.5f;
    AudioSource* source = audio_play_source(request);
    ASSERT_NE(source, nullptr);
    // A paused request is created but never started: the AL source stays AL_INITIAL through an
    // update, and the reported playtime is the 0.5 asked for, not the device's 0.
    EXPECT_EQ(state_of(source), AL_INITIAL);
    audio_update_source(source);
    EXPECT_EQ(state_of(source), AL_INITIAL);
    EXPECT_FLOAT_EQ(audio_source_reported_playtime(*source), 0.5f);

    source->paused = false;
    // Unpausing starts playback from the 0.5 asked for, not from the beginning.
    audio_update_source(source);
    EXPECT_EQ(state_of(source), AL_PLAYING);
    EXPECT_GE(source->current_playtime, 0.49f);

    // Paused while playing: held where it is.
    source->paused = true;
    audio_update_source(source);
    EXPECT_EQ(state_of(source), AL_PAUSED);
    const float held = source->current_playtime;
    // A tenth of a second of another sound plays meanwhile.
    std::vector<float> other = tone(1.0);
    // The second source serves only as a clock: once it has played 0.1 s, device time has
    // certainly passed while the first was paused.
    AudioSource* clock = audio_play_source(static_request(other));
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(device_played_to(clock->source, 0.1f));
    audio_stop_source(clock);
    audio_update_source(source);
    // Exact equality: the paused source's reported position must not move at all.
    EXPECT_FLOAT_EQ(source->current_playtime, held);
    source->paused = false;
    audio_update_source(source);
    EXPECT_EQ(state_of(source), AL_PLAYING);
    audio_stop_source(source);
}

TEST_F(AudioEngineTest, SoundEndsByItselfUnlessLooping) {
    std::vector<float> samples = tone(0.1);
    AudioSource* once = audio_play_source(static_request(samples));
    ASSERT_NE(once, nullptr);
    // drive gives the 0.1 s sound up to 5 s of steps to finish by itself.
    EXPECT_TRUE(drive(once, [&] { return once->finished; }));
    audio_stop_source(once);

    AudioSource request = static_request(samples);
    request.looping = true;
    AudioSource* looping = audio_play_source(request);
    ASSERT_NE(looping, nullptr);
    // The looping copy must not finish within 0.4 s, four times its length.
    EXPECT_FALSE(drive(looping, [&] { return looping->finished; }, 0.4));
    audio_stop_source(looping);
}

// A sound that never played was left in its initial state by the stop of a
// seek past its end, and so never ended: it stayed in args.audio for good.
TEST_F(AudioEngineTest, ASoundStartedPastItsEndEndsLikeOneThatPlayedToIt) {
    write("three.wav", make_wav({.rate = 22050, .seconds = 0.3}));
    std::vector<float> samples = tone(0.3);
    struct Case {
        const char* name;
        AudioSource request;
    };
    Case cases[] = {{"samples", static_request(samples)}, {"a file", file_request("three.wav")}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 10 s is far past the 0.3 s sound, both for the samples and for the 22050 Hz file. Either
        // must end and report its length, 0.3, as its position.
        c.request.playtime = 10.0f;
        AudioSource* source = audio_play_source(c.request);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(drive(source, [&] { return source->finished; }));
        EXPECT_NEAR(source->current_playtime, 0.3f, 1e-3);
        audio_stop_source(source);
    }
}

TEST_F(AudioEngineTest, FileSourcesShareOneCachedBufferWhateverTheName) {
    // A WAV under an Ogg name: the decoders go by content.
    write("tone.ogg", make_wav({.rate = 22050, .seconds = 0.5}));
    AudioSource* first = audio_play_source(file_request("tone.ogg"));
    ASSERT_NE(first, nullptr);
    // A file source has length 0 until its decode is attached, so the first play is driven until
    // its length is known before the second starts.
    ASSERT_TRUE(drive(first, [&] { return first->length > 0; }));
    AudioSource* second = audio_play_source(file_request("tone.ogg"));
    ASSERT_NE(second, nullptr);
    // Both plays share one cached buffer, found by path, which counts the sources using it.
    EXPECT_EQ(audio_cached_buffer_count(), 1);
    EXPECT_EQ(first->file, second->file);
    EXPECT_EQ(first->file->source_count, 2);
    EXPECT_NEAR(first->length, 0.5f, 1e-3);
    EXPECT_NEAR(second->length, 0.5f, 1e-3);

    AudioBuffer* file = first->file;
    audio_stop_source(first);
    EXPECT_EQ(file->source_count, 1);
    EXPECT_EQ(state_of(second), AL_PLAYING);
    audio_stop_source(second);
    EXPECT_EQ(file->source_count, 0);
    // The buffer stays cached at zero sources, so a later play of the same file can reuse it.
    EXPECT_EQ(audio_cached_buffer_count(), 1);
}

// Each file that cannot play costs exactly one log line, once: later plays
// of the unchanged file fail quietly, a changed file is tried again.
TEST_F(AudioEngineTest, UnplayableFilesAreRefusedWithOneLogLineEach) {
    const std::pair<std::string, std::string> files[] = {
        {"missing.wav", ""},
        {"text.wav", "not a sound at all\n"},
        {"cut.wav", make_wav({}).substr(0, 30)},
        {"seven.wav", make_wav({.channels = 7, .seconds = 0.05})},
        {"garbage.ogg", "OggS" + std::string(300, '\x01')},
        {"garbage.mp3", std::string(500, '\xff')},
    };
    for (const auto& [name, bytes] : files) {
        // missing.wav is never written, so it is refused for not existing at all.
        if (name != "missing.wav") write(name, bytes);
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        AudioSource* source = audio_play_source(file_request(name));
        // A decode that outlasted the wait ends with the source finished.
        if (source) {
            EXPECT_TRUE(drive(source, [&] { return source->finished; }));
            // A source that finished because its decode failed never has a file attached.
            EXPECT_FALSE(source->file_attached);
            audio_stop_source(source);
        }
        // Exactly one line names each file in the "Can't play" form.
        EXPECT_EQ(log_lines_mentioning("Can't play '" + name + "'"), 1);
        // Replaying the unchanged file returns null at once and logs nothing more that names it.
        EXPECT_EQ(audio_play_source(file_request(name)), nullptr);
        EXPECT_EQ(log_lines_mentioning(name), 0);
    }

    // Rewriting text.wav as a 0.25 s WAV changes the file, so the next play decodes it again
    // instead of repeating the refusal.
    write("text.wav", make_wav({.seconds = 0.25}));
    AudioSource* fixed = audio_play_source(file_request("text.wav"));
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(drive(fixed, [&] { return fixed->length > 0; }));
    EXPECT_NEAR(fixed->length, 0.25f, 1e-3);
    audio_stop_source(fixed);
}

TEST_F(AudioEngineTest, SoundsBeyondTheSourceLimitAreCountedNotLoggedOneByOne) {
    const std::vector<float> samples = tone(0.5);
    std::vector<AudioSource*> playing;
    int refused = 0;
    // All 1000 plays happen inside one step and each played source is claimed, so none is stopped
    // while the rest are requested; the test needs the null device to run out of sources and
    // refuse at least two.
    audio_sync_begin();
    for (int i = 0; i < 1000; i++) {
        AudioSource* source = audio_play_source(static_request(samples));
        if (source) {
            audio_sync_keep(source);
            playing.push_back(source);
        } else {
            refused++;
        }
    }
    audio_sync_end();
    ASSERT_GT(refused, 1);
    std::vector<LoggedLine> lines;
    for (const LoggedLine& line : take_log(LOG_LEVEL_WARN)) {
        if (line.message.find("Failed to generate an OpenAL source") != std::string::npos) lines.push_back(line);
    }
    // Why, once; then the rest of the burst as one count.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].message.find("(its source limit)"), std::string::npos) << lines[0].message;
    // The first refusal is logged on its own, so with 700 refused the second line ends "(699 more
    // times)".
    EXPECT_EQ(lines[1].message, "Failed to generate an OpenAL source (source limit reached) (" +
                                    std::to_string(refused - 1) + " more times)");
    for (AudioSource* source : playing) audio_stop_source(source);
}

TEST_F(AudioEngineTest, PathsWithNulBytesNeverReachTheFileSystem) {
    write("a.wav", make_wav({}));
    // Ten bytes with a NUL after "a.wav". a.wav exists, so reading the path only up to the NUL
    // would find a sound; the engine must refuse the request instead.
    const std::string path("a.wav\0.txt", 10);
    AudioSource request = file_request(path);
    EXPECT_EQ(audio_play_source(request), nullptr);
}

// A long file decodes away from the step: the source exists at once and
// starts, with its length known, when the file is ready.
TEST_F(AudioEngineTest, LongFileDoesNotHoldUpTheStep) {
    // A 440 Hz tone of 60 s at 44100 Hz is encoded at test time; an empty result means the encoder
    // did not run.
    std::string ogg = encode_sound(make_wav({.rate = 44100, .seconds = 60, .frequency = 440}), "ogg");
    ASSERT_FALSE(ogg.empty());
    write("long.ogg", ogg);
    // The request borrows the path: it must outlive the request.
    const std::string path = "long.ogg";
    AudioSource request = file_request(path);
    // 30 s is asked for before the file is ready. Until it is, the source reports that asked-for
    // position, with length 0 and no file attached.
    request.playtime = 30.0f;
    auto start = std::chrono::steady_clock::now();
    AudioSource* source = audio_play_source(request);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(source, nullptr);
    EXPECT_LT(ms, 60.0);
    EXPECT_FALSE(source->file_attached);
    EXPECT_EQ(source->length, 0.0f);
    EXPECT_FLOAT_EQ(audio_source_reported_playtime(*source), 30.0f);

    // Up to 30 s of steps for the decode to attach. length_changed then tells the caller that the
    // length moved from 0 to about 60.
    ASSERT_TRUE(drive(source, [&] { return source->file_attached; }, 30));
    EXPECT_TRUE(source->length_changed);
    EXPECT_NEAR(source->length, 60.0f, 0.05f);
    EXPECT_EQ(state_of(source), AL_PLAYING);
    // The position asked for while it decoded is where it starts.
    EXPECT_GE(source->current_playtime, 29.99f);
    EXPECT_LT(source->current_playtime, 31.0f);
    audio_stop_source(source);
}

struct Producer {
    int chunks_left = 0;
    int calls = 0;
    static float* produce(void* context, int32_t* count) {
        auto* p = static_cast<Producer*>(context);
        p->calls++;
        // chunks_left is tested and then decremented, so Producer{5} returns five chunks and its
        // sixth call returns nullptr without setting count.
        if (p->chunks_left-- <= 0) return nullptr;
        *count = 800;  // 0.1 s at 8 kHz
        // Chunks come from SDL_malloc and are never freed in the test; the buffer goes to the
        // engine that called.
        auto* samples = static_cast<float*>(SDL_malloc(800 * sizeof(float)));
        for (int i = 0; i < 800; i++) samples[i] = 0.25f;
        return samples;
    }
};

// No samples are set: a dynamic source gets its samples only from producer, called with
// producer_context. One channel at 8000 Hz makes each 800-float chunk last 0.1 s.
AudioSource dynamic_request(Producer* producer) {
    AudioSource request;
    request.input_kind = AUDIO_INPUT_DYNAMIC_PROCEDURAL;
    request.producer = Producer::produce;
    request.producer_context = producer;
    request.channels = 1;
    request.frequency = 8000;
    return request;
}

TEST_F(AudioEngineTest, ProducerIsAskedAgainUntilItStopsThenTheSoundDrains) {
    Producer producer{5};
    AudioSource* source = audio_play_source(dynamic_request(&producer));
    ASSERT_NE(source, nullptr);
    // Two calls already happened inside audio_play_source, so two chunks are queued before the
    // first step.
    EXPECT_EQ(producer.calls, 2);
    EXPECT_EQ(source->length, 0.0f);
    ASSERT_TRUE(drive(source, [&] { return source->finished; }));
    // Five chunks played, then one call said stop.
    EXPECT_EQ(producer.calls, 6);
    // draining marks that the producer has said stop while the queued chunks play out.
    EXPECT_TRUE(source->draining);
    EXPECT_GE(source->current_playtime, 0.25f);
    audio_stop_source(source);
}

TEST_F(AudioEngineTest, ProducerWithNothingToSayEndsAtOnce) {
    Producer silent{0};
    AudioSource* source = audio_play_source(dynamic_request(&silent));
    ASSERT_NE(source, nullptr);
    // A producer that returns nullptr at its first call leaves a source that is finished and
    // paused at once, before any step.
    EXPECT_TRUE(source->finished);
    EXPECT_TRUE(source->paused);

    Producer one{1};
    AudioSource* short_one = audio_play_source(dynamic_request(&one));
    ASSERT_NE(short_one, nullptr);
    // Producer{1} gives one chunk and then says stop during the same play call, so the source
    // plays but is already draining.
    EXPECT_FALSE(short_one->finished);
    EXPECT_TRUE(short_one->draining);
    audio_stop_source(source);
    audio_stop_source(short_one);
}

TEST_F(AudioEngineTest, BogusProceduralRequestsAreRefused) {
    std::vector<float> samples = tone(0.1);
    Producer producer{3};
    struct Case {
        const char* name;
        AudioSource request;
    };
    // Each request breaks one rule. Here only 1 or 2 channels are accepted, and the frequency must
    // be non-zero. Samples must be present, and sample_count must be a whole number of frames. A
    // dynamic source needs a producer, and input_kind must be one of the three known kinds.
    AudioSource three_channels = static_request(samples, 3);
    AudioSource no_rate = static_request(samples);
    no_rate.frequency = 0;
    AudioSource no_samples = static_request(samples);
    no_samples.samples = nullptr;
    AudioSource half_a_frame = static_request(samples, 2);
    half_a_frame.sample_count = 1;
    AudioSource no_producer = dynamic_request(&producer);
    no_producer.producer = nullptr;
    AudioSource unknown_kind;
    unknown_kind.input_kind = 7;
    const Case cases[] = {{"three channels", three_channels}, {"0 Hz", no_rate},
                          {"no samples", no_samples},         {"half a stereo frame", half_a_frame},
                          {"no producer", no_producer},       {"unknown kind", unknown_kind}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(audio_play_source(c.request), nullptr);
    }
    EXPECT_EQ(producer.calls, 0);
    // No refusal leaves a source behind.
    EXPECT_EQ(audio_active_source_count(), 0);
}

TEST_F(AudioEngineTest, StepStopsSourcesNobodyClaimedAndClaimsEachOnce) {
    std::vector<float> samples = tone(1.0);
    AudioSource* kept = audio_play_source(static_request(samples));
    AudioSource* dropped = audio_play_source(static_request(samples));
    ASSERT_TRUE(kept && dropped);
    // Only dropped is registered in engine_handles, so the test can check that the step's end also
    // clears its handle.
    dropped->handle = engine_handles().add(HandleKind::AudioSource, dropped);
    const Handle dropped_handle = dropped->handle;

    audio_sync_begin();
    EXPECT_TRUE(audio_sync_keep(kept));
    // A second entry holding the same handle does not get the same source.
    EXPECT_FALSE(audio_sync_keep(kept));
    audio_sync_end();
    // kept was claimed once and dropped never, so the step's end stopped dropped and left kept as
    // the only and newest source.
    EXPECT_EQ(audio_active_source_count(), 1);
    EXPECT_EQ(audio_newest_source(), kept);
    // The stopped source's handle names nothing any more.
    EXPECT_EQ(engine_handles().get(dropped_handle, HandleKind::AudioSource), nullptr);

    // A step with no claims stops every source, kept included.
    audio_sync_begin();
    audio_sync_end();
    EXPECT_EQ(audio_active_source_count(), 0);
}

TEST_F(AudioEngineTest, ShutdownStopsEverythingAndStartsAgainCleanly) {
    std::vector<float> samples = tone(1.0);
    write("a.wav", make_wav({}));
    ASSERT_NE(audio_play_source(static_request(samples)), nullptr);
    ASSERT_NE(audio_play_source(file_request("a.wav")), nullptr);
    // Quitting with a static source and a file source playing must stop both and empty the cache;
    // plays return null until audio_init runs again.
    audio_quit();
    EXPECT_FALSE(audio_is_running());
    EXPECT_EQ(audio_active_source_count(), 0);
    EXPECT_EQ(audio_cached_buffer_count(), 0);
    EXPECT_EQ(audio_play_source(static_request(samples)), nullptr);
    ASSERT_TRUE(audio_init());
    // After the restart the file decodes afresh, since the cache was emptied; TearDown's
    // audio_quit then shuts down this restarted engine.
    EXPECT_NE(audio_play_source(file_request("a.wav")), nullptr);
}

}  // namespace
