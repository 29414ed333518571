# Sound for games. The engine plays what `args.audio` holds, reconciling it
# once per step after the tick; the older interface (paths appended to
# `outputs.sounds`, `queue_sound`, `queue_music`, `stop_music`) is turned
# into `args.audio` entries at the end of every tick.
module Lumo
  # A sound file named in `outputs.sounds`.
  class Sound
    include Lumo::Serialize

    attr_accessor :path

    def initialize(opts = {})
      @path = opts[:path] if opts[:path]
    end

    def self.parse(value)
      return nil if value.nil? || value == false
      return Sound.new(path: value) if value.is_a?(String)
      return value if value.is_a?(Sound)

      raise "* ERROR: I don't know how to parse #{value} into a #{Sound.name}."
    end
  end

  class Runtime
    LEGACY_MUSIC_KEY = :LUMO_LEGACY_AUDIO_API_MUSIC
    LEGACY_SOUND_PREFIX = "LUMO_LEGACY_AUDIO_API_SOUND_".freeze
    # Legacy sound effects take their keys from a fixed set, skipping keys
    # still playing: symbols are never freed, so one new key per sound would
    # grow the symbol table for as long as the game runs.
    LEGACY_SOUND_KEY_COUNT = 4096

    # Plays a file once, whatever its ending.
    def queue_sound(path)
      @sound_queue << [path, 0, 0]
    end

    # Starts looping (repeat) music, replacing the current music; the music
    # already playing is left alone.
    def queue_music(path, repeat)
      return nil if path == @current_music

      @sound_queue << [path, 1, repeat ? 1 : 0]
      @current_music = path
      path
    end

    def stop_music
      @sound_queue << ["", 2, 0]
      @current_music = nil
      nil
    end

    # ".wav" paths in a pass's sounds play once; ".ogg" and ".mp3" paths
    # become looping music.
    def dequeue_sounds(pass)
      pass.sounds.each do |sound|
        path = sound.is_a?(Lumo::Sound) ? sound.path : sound
        next unless path.is_a?(String)

        if path.end_with?(".wav")
          queue_sound(path)
        elsif path.end_with?(".ogg") || path.end_with?(".mp3")
          queue_music(path, true)
        end
      end
      pass.sounds.clear
    end

    def migrate_legacy_sounds
      args.passes.each { |pass| dequeue_sounds(pass) if pass.sounds }
      queue = @sound_queue
      @sound_queue = []
      queue.each do |path, kind, loop|
        case kind
        when 0
          args.audio[next_legacy_sound_key] = { input: path }
        when 1
          args.audio[LEGACY_MUSIC_KEY] = { input: path, looping: loop != 0 }
        when 2
          args.audio.delete(LEGACY_MUSIC_KEY)
        end
      end
    end

    private

    def next_legacy_sound_key
      LEGACY_SOUND_KEY_COUNT.times do
        @legacy_sound_index += 1
        key = "#{LEGACY_SOUND_PREFIX}#{(@legacy_sound_index - 1) % LEGACY_SOUND_KEY_COUNT + 1}".to_sym
        return key unless args.audio.key?(key)
      end
      "#{LEGACY_SOUND_PREFIX}#{@legacy_sound_index}".to_sym
    end
  end
end
