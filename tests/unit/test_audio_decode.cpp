// The sound decoders on files the tests make: every WAV sample format, Ogg
// Vorbis and MP3, decoded by content in the engine's order, and damaged or
// hostile files refused without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/audio/audio_decode.hpp"
#include "engine/audio/sample_growth.hpp"
#include "sound_files.hpp"

namespace {

// Feeds sound files built by the test helpers into audio_decode, which picks a decoder by the
// bytes alone and fills a DecodedAudio with the decoder's name, sample width, channels, rate and a
// sample buffer. decode passes the string's bytes, no cancel flag, and whether 32-bit float output
// is allowed. A decoded result is released with audio_decoded_free, and a refused one is expected
// to leave data null. The Ogg and MP3 files come from external encoders through encode_sound and
// are built once, so tests that use them first check they are not empty. The last tests call the
// Ogg and MP3 decoders and the sample growth buffer directly.
AudioDecodeStatus decode(const std::string& bytes, DecodedAudio* out, bool float32 = true) {
    return audio_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), float32, nullptr, out);
}

// Converts each sample to a float in -1..1 by its width and returns the largest magnitude. 8-bit
// is unsigned around 128, 16-bit is signed over 32768, and 32-bit is read as float, since 24- and
// 32-bit WAVs arrive here as float. For example, a 16-bit sample of 26214 gives 26214 / 32768,
// about 0.8.
float peak_of(const DecodedAudio& audio) {
    float peak = 0;
    // size is in bytes, so a 16-bit buffer of 44100 bytes holds 22050 samples, counted across all
    // channels together.
    const uint32_t samples = audio.size / static_cast<uint32_t>(audio.bits / 8);
    for (uint32_t i = 0; i < samples; i++) {
        float v = 0;
        if (audio.bits == 8) v = (audio.data[i] - 128) / 128.0f;
        if (audio.bits == 16) {
            int16_t s;
            // memcpy reads the sample without assuming the buffer is aligned for int16_t or float.
            memcpy(&s, audio.data + 2 * i, 2);
            v = s / 32768.0f;
        }
        if (audio.bits == 32) memcpy(&v, audio.data + 4 * i, 4);
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

// Encoded once for the whole suite: oggenc and lame take a moment each.
const std::string& ogg_tone() {
    // A mono half-second WAV at 22050 Hz, run through the Ogg encoder; an empty result means the
    // encoder could not run, which each test asserts before use.
    static const std::string bytes = encode_sound(make_wav({.rate = 22050, .seconds = 0.5}), "ogg");
    return bytes;
}
const std::string& mp3_tone() {
    // Encoded at 44100 Hz, which the MP3 test expects back unchanged.
    static const std::string bytes = encode_sound(make_wav({.rate = 44100, .seconds = 0.5}), "mp3");
    return bytes;
}

TEST(AudioDecode, WavSampleFormatsBecomeFormatsOpenALPlays) {
    struct Case {
        const char* name;
        WavTone tone;
        int bits;
    };
    // Only 8- and 16-bit integer samples keep their width; 24-bit, 32-bit integer and float WAVs
    // all come out as 32-bit float, the last field of each case.
    const Case cases[] = {
        {"8-bit mono", {.channels = 1, .rate = 22050, .bits = 8}, 8},
        {"16-bit stereo", {.channels = 2, .rate = 48000, .bits = 16}, 16},
        {"24-bit mono, converted to float", {.channels = 1, .rate = 44100, .bits = 24}, 32},
        {"32-bit integer stereo, converted to float", {.channels = 2, .rate = 44100, .bits = 32}, 32},
        {"float mono", {.channels = 1, .rate = 44100, .bits = 32, .is_float = true}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedAudio audio;
        ASSERT_EQ(decode(make_wav(c.tone), &audio), AudioDecodeStatus::Decoded);
        EXPECT_STREQ(audio.decoder, "wav");
        EXPECT_EQ(audio.bits, c.bits);
        EXPECT_EQ(audio.channels, c.tone.channels);
        EXPECT_EQ(audio.frequency, c.tone.rate);
        // The tone's default half second must come back to within a millisecond, which checks
        // size, width, channels and rate against each other.
        EXPECT_NEAR(audio_decoded_seconds(audio), 0.5, 1e-3);
        // The sine's amplitude survives every conversion.
        EXPECT_NEAR(peak_of(audio), 0.8, 0.02);
        audio_decoded_free(&audio);
    }
}

TEST(AudioDecode, OggAndMp3AreRecognisedByContent) {
    ASSERT_FALSE(ogg_tone().empty()) << "oggenc did not run";
    ASSERT_FALSE(mp3_tone().empty()) << "lame did not run";
    DecodedAudio ogg;
    ASSERT_EQ(decode(ogg_tone(), &ogg), AudioDecodeStatus::Decoded);
    EXPECT_STREQ(ogg.decoder, "ogg");
    EXPECT_EQ(ogg.bits, 16);
    EXPECT_EQ(ogg.channels, 1);
    EXPECT_EQ(ogg.frequency, 22050);
    // The tolerances on length and peak are looser than for WAV because both encoders are lossy
    // and can shift the length and amplitude a little.
    EXPECT_NEAR(audio_decoded_seconds(ogg), 0.5, 0.02);
    EXPECT_NEAR(peak_of(ogg), 0.8, 0.1);
    audio_decoded_free(&ogg);

    DecodedAudio mp3;
    ASSERT_EQ(decode(mp3_tone(), &mp3), AudioDecodeStatus::Decoded);
    EXPECT_STREQ(mp3.decoder, "mp3");
    // MP3 comes out as float while Ogg comes out as 16-bit, so MP3 decodes only when float32 is
    // true, as the next test shows.
    EXPECT_EQ(mp3.bits, 32);
    EXPECT_EQ(mp3.frequency, 44100);
    EXPECT_NEAR(audio_decoded_seconds(mp3), 0.5, 0.05);
    EXPECT_NEAR(peak_of(mp3), 0.8, 0.1);
    audio_decoded_free(&mp3);
}

TEST(AudioDecode, WithoutFloatSupportFloatSamplesAreRefused) {
    DecodedAudio audio;
    // With float32 false, anything that would need float output is Unrecognised: float WAV, 24-bit
    // WAV and MP3 alike, while 16-bit WAV still decodes.
    EXPECT_EQ(decode(make_wav({.bits = 32, .is_float = true}), &audio, false), AudioDecodeStatus::Unrecognised);
    EXPECT_EQ(decode(make_wav({.bits = 24}), &audio, false), AudioDecodeStatus::Unrecognised);
    EXPECT_EQ(decode(mp3_tone(), &audio, false), AudioDecodeStatus::Unrecognised);
    ASSERT_EQ(decode(make_wav({.bits = 16}), &audio, false), AudioDecodeStatus::Decoded);
    audio_decoded_free(&audio);
}

// Files no decoder may take: each must be refused, none may crash.
std::vector<std::pair<std::string, std::string>> unplayable_files() {
    std::string wav = make_wav({});
    std::string seven_channels = make_wav({.channels = 7, .seconds = 0.05});
    std::string rate_zero = make_wav({.seconds = 0.05});
    // Zeroes the four bytes at offset 24, where the canonical WAV header holds the sample rate.
    memset(&rate_zero[24], 0, 4);
    std::string no_samples = make_wav({.seconds = 0});
    std::string random(4096, '\0');
    // A fixed multiply and shift of each index fills the bytes, so every run sees the same
    // "random" file.
    for (size_t i = 0; i < random.size(); i++) random[i] = static_cast<char>((i * 2654435761u) >> 13);
    return {
        {"empty", ""},
        {"text", "# not a sound\nplay something else\n"},
        {"random bytes", random},
        {"WAV cut inside its header", wav.substr(0, 20)},
        {"WAV with seven channels", seven_channels},
        {"WAV at 0 Hz", rate_zero},
        {"WAV in an unknown codec", make_wav({.seconds = 0.05, .format_tag = 0x1234})},
        {"WAV without samples", no_samples},
        {"Ogg cut inside its headers", ogg_tone().substr(0, 60)},
        {"Ogg with its identification header scrambled", scrambled(ogg_tone(), 28, 30)},
        {"MP3 cut before its first frame", mp3_tone().substr(0, 100)},
    };
}

TEST(AudioDecode, UnplayableFilesAreRefused) {
    // unplayable_files slices the encoded tones, so they must exist first; an empty tone would
    // turn its cuts into a copy of the empty case.
    ASSERT_FALSE(ogg_tone().empty());
    ASSERT_FALSE(mp3_tone().empty());
    for (const auto& [name, bytes] : unplayable_files()) {
        SCOPED_TRACE(name);
        DecodedAudio audio;
        EXPECT_EQ(decode(bytes, &audio), AudioDecodeStatus::Unrecognised);
        // A refusal must also leave data null, so a caller that sees Unrecognised holds no buffer.
        EXPECT_EQ(audio.data, nullptr);
    }
}

// Damage in the middle of the coded data: the decoders may keep what they
// can read, but never produce more than the file held.
TEST(AudioDecode, DamagedCodedDataDecodesWithinBounds) {
    ASSERT_FALSE(ogg_tone().empty());
    ASSERT_FALSE(mp3_tone().empty());
    const std::pair<std::string, std::string> damaged[] = {
        {"Ogg scrambled in the middle", scrambled(ogg_tone(), ogg_tone().size() / 2, 400)},
        {"Ogg cut in half", ogg_tone().substr(0, ogg_tone().size() / 2)},
        {"MP3 scrambled in the middle", scrambled(mp3_tone(), mp3_tone().size() / 2, 400)},
        {"MP3 cut in half", mp3_tone().substr(0, mp3_tone().size() / 2)},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        DecodedAudio audio;
        AudioDecodeStatus status = decode(bytes, &audio);
        // Either status is allowed. Any other status, or a result longer than the half second that
        // was coded plus 0.1 s of slack, fails.
        EXPECT_TRUE(status == AudioDecodeStatus::Decoded || status == AudioDecodeStatus::Unrecognised);
        if (status == AudioDecodeStatus::Decoded) {
            EXPECT_LE(audio_decoded_seconds(audio), 0.6);
            EXPECT_GT(audio.size, 0u);
        }
        // Freed on both outcomes, so audio_decoded_free has to accept a refused result too.
        audio_decoded_free(&audio);
    }
}

// A few hundred bytes must not make the WAV loader allocate what their
// header claims: the data a file declares beyond its end is cut to what is
// there, and other chunks that run past the end refuse the file.
TEST(AudioDecode, WavChunksLongerThanTheFileAreCutToIt) {
    std::string claims_gigabytes = make_wav({.seconds = 0.01});
    const uint32_t huge = 0xA6E0A720u;
    // Offset 40 is the data chunk's length in the canonical header, so a file of a few hundred
    // bytes now claims a huge data chunk; the loader must cut it to what is present and give back
    // the 0.01 s written.
    memcpy(&claims_gigabytes[40], &huge, 4);
    DecodedAudio audio;
    ASSERT_EQ(decode(claims_gigabytes, &audio), AudioDecodeStatus::Decoded);
    EXPECT_NEAR(audio_decoded_seconds(audio), 0.01, 1e-3);
    audio_decoded_free(&audio);

    // The same without the RIFF header, which the loader also takes.
    ASSERT_EQ(decode(claims_gigabytes.substr(8), &audio), AudioDecodeStatus::Decoded);
    // The 8 bytes dropped are "RIFF" and its size, so the bytes given start at "WAVE"; the length
    // must still come out at 0.01 s.
    EXPECT_NEAR(audio_decoded_seconds(audio), 0.01, 1e-3);
    audio_decoded_free(&audio);

    std::string fmt_past_the_end = make_wav({.seconds = 0.01});
    // Offset 16 is the fmt chunk's own length in the canonical header.
    memcpy(&fmt_past_the_end[16], &huge, 4);
    EXPECT_EQ(decode(fmt_past_the_end, &audio), AudioDecodeStatus::Unrecognised);

    // A cut chunk after complete data is dropped; the sound plays.
    std::string trailing = make_wav({.seconds = 0.01}) + "LIST" + std::string("\xff\xff\x00\x00", 4) + "abc";
    // The appended LIST chunk claims 0xFFFF, 65535 bytes read little-endian, but only "abc"
    // follows, so it runs past the end after the data chunk is complete.
    ASSERT_EQ(decode(trailing, &audio), AudioDecodeStatus::Decoded);
    EXPECT_NEAR(audio_decoded_seconds(audio), 0.01, 1e-3);
    audio_decoded_free(&audio);
}

TEST(AudioDecode, CancellingStopsTheLongDecoders) {
    // The flag is already set before either call, so each decoder must stop with Cancelled instead
    // of decoding; both calls skip detection by content and must leave data null.
    std::atomic<bool> cancel{true};
    DecodedAudio audio;
    const auto* ogg = reinterpret_cast<const uint8_t*>(ogg_tone().data());
    const auto* mp3 = reinterpret_cast<const uint8_t*>(mp3_tone().data());
    EXPECT_EQ(audio_decode_ogg(ogg, ogg_tone().size(), &cancel, &audio), AudioDecodeStatus::Cancelled);
    EXPECT_EQ(audio_decode_mp3(mp3, mp3_tone().size(), &cancel, &audio), AudioDecodeStatus::Cancelled);
    EXPECT_EQ(audio.data, nullptr);
}

TEST(AudioDecode, GrowthStopsAtTheDecodedLimit) {
    SampleGrowth growth;
    ASSERT_EQ(sample_growth_reserve(&growth, 4096), AudioDecodeStatus::Decoded);
    growth.used = 4096;
    // With 4096 bytes used, asking for kAudioDecodedLimit - 4095 more makes 4096 + limit - 4095 =
    // limit + 1, one byte over, so it is TooLong.
    EXPECT_EQ(sample_growth_reserve(&growth, kAudioDecodedLimit - 4095), AudioDecodeStatus::TooLong);
    // Added to the 4096 already used, SIZE_MAX would wrap around to a small total; it must still
    // be TooLong.
    EXPECT_EQ(sample_growth_reserve(&growth, SIZE_MAX), AudioDecodeStatus::TooLong);
    sample_growth_free(&growth);
    // Freeing also has to reset the pointer to null.
    EXPECT_EQ(growth.data, nullptr);
}

}  // namespace
