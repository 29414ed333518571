# Recording and replay of input. A recording keeps every input event the
# bridge accepts, stamped with the simulation step it arrived on (the
# recording tick) and a running order number, with the seed the game was
# started with. A replay resets the game, seeds the random generator with
# that seed and feeds the events back through the same bridge callbacks on
# the same steps, so a game that depends only on its input and its random
# numbers plays exactly as it did.
#
# Recording and replaying exclude each other: a replay started during a
# recording would run on the replay's events but the recording's seed.
module Lumo
  class Recording
    NO_SEED_ERROR = "* ERROR:\nTo start recording, you must provide an integer value to\nseed random number generation.\n"
    ALREADY_RECORDING_ERROR = "* ERROR:\nYou are already recording, first cancel (or stop) the current recording.\n"
    REPLAYING_ERROR = "* ERROR:\nYou are currently replaying a recording, first stop the replay.\n"
    RECORDING_REPLAY_ERROR = "* ERROR:\nYou are currently recording, first stop (or cancel) the recording.\n"
    NO_FILE_NAME_ERROR = "* ERROR:\nTo please specify a file name when calling:\n$recording.stop FILE_NAME\n\n" \
                         "If you do NOT want to save the recording, call:\n$recording.cancel\n"
    NOT_RECORDING_INFO = "You are not currently recording. Use start_recording(seed_number) to start recording."
    NOTHING_TO_CANCEL_INFO = "You are not currently recording, so there is no recording to cancel."
    NO_REPLAY_FILE_ERROR = "* ERROR:\nPlease provide a file name to $recording.start.\n"
    NO_REPLAY_ERROR = "* ERROR:\nNo replay is currently running. Call $replay.start FILE_NAME to start a replay.\n"
    REPLAY_STOPPED = "Replay has been stopped."
    LAST_REPLAY_FILE = "last_replay.txt"

    attr_reader :runtime, :tick_count, :global_input_order, :seed_number, :input_history, :replay_file_name

    def initialize(runtime)
      @runtime = runtime
      @tick_count = 0
      @global_input_order = 1
      @is_recording = false
      @is_replaying = false
      @seed_number = nil
      @input_history = nil
      @replay_file_name = nil
      @staged_in_step = false
    end

    def is_recording?
      @is_recording
    end

    def is_replaying?
      @is_replaying
    end

    # ---- Recording ----------------------------------------------------

    def start_recording(seed_number = nil)
      return refuse(NO_SEED_ERROR, "$recording.start SEED_NUMBER") unless seed_number.is_a?(Integer)
      return refuse(ALREADY_RECORDING_ERROR, "$recording.cancel") if @is_recording
      return refuse(REPLAYING_ERROR) if @is_replaying

      log_info "Recording has begun with RNG seed value set to #{seed_number}.\n" \
               "To stop recording use stop_recording(filename).\n" \
               "The recording will stop without saving a file if a filename is nil.\n"
      preset "$recording.stop 'replay.txt'"
      runtime.__reset__
      @seed_number = seed_number
      runtime.set_rng(seed_number)
      @tick_count = 0
      @global_input_order = 1
      @input_history = []
      # The replay starts from a cleared input state, so the recording does
      # too; what stays physically in place (the mouse, the sticks) goes back
      # in as the recording's first events, so live play and replay both see it.
      snapshot = runtime.input_snapshot_events
      runtime.clear_inputs_for_recording!
      @is_recording = true
      snapshot.each { |name, *values| runtime.__send__(name, *values) }
      runtime.notify!("Recording started. When completed, open the console to save it using $recording.stop FILE_NAME (or cancel).", 300)
      nil
    end
    alias start start_recording

    # Called by the input bridge for every event it accepts.
    def record_input_history(name, value_1, value_2, value_count, clear_cache = false)
      return nil if @is_replaying
      return nil unless @is_recording

      @input_history << [name, value_1, value_2, value_count, @global_input_order, @tick_count]
      @global_input_order += 1
      nil
    end

    # A save that fails keeps the recording running, so nothing recorded is
    # lost; another name can be tried.
    # True when the recording was saved and ended; false when nothing was
    # saved (the recording, if any, goes on).
    def stop_recording(file_name = nil)
      if file_name.nil?
        refuse(NO_FILE_NAME_ERROR, "$recording.stop 'replay.txt'")
        return false
      end
      unless @is_recording
        refuse_info(NOT_RECORDING_INFO, "$recording.start")
        return false
      end

      text = ReplayFile.text(@tick_count, @seed_number, ReplayFile.timestamp(Time.now), @input_history, runtime.ffi_misc)
      failure = write_failure(file_name, text)
      if failure
        log "* ERROR:\nThe recording could not be saved to #{file_name}: #{failure}\n" \
            "The recording goes on; save it under another name, or call $recording.cancel to drop it.\n"
        return false
      end
      last_failure = file_name == LAST_REPLAY_FILE ? nil : write_failure(LAST_REPLAY_FILE, text)
      log "* WARNING:\n#{LAST_REPLAY_FILE} could not be written: #{last_failure}\n" if last_failure

      log_info "The recording has been saved successfully at #{file_name}. You can use start_replay(\"#{file_name}\") to replay the recording."
      preset "$replay.start '#{file_name}'"
      stop_recording_core
      runtime.notify!("Recording saved to #{file_name}. To replay it: $replay.start \"#{file_name}\".", 300)
      log_info "You can run the replay later on startup using: ./korvex mygame --replay #{file_name}"
      true
    end
    alias stop stop_recording

    # Without a recording there is nothing to end, and the game is left as it is.
    def cancel
      return refuse_info(NOTHING_TO_CANCEL_INFO) unless @is_recording

      stop_recording_core
      runtime.notify!("Recording cancelled.", 300)
      nil
    end

    def stop_recording_core
      @is_recording = false
      @input_history = nil
      runtime.__reset__
      nil
    end

    # ---- Replay -------------------------------------------------------

    # false when the file cannot be read; raises when it is no recording.
    # Nothing changes unless the replay starts.
    def start_replay(file_name = nil)
      if file_name.nil?
        preset_silently "$replay.start 'replay.txt'"
        return refuse(NO_REPLAY_FILE_ERROR)
      end
      return refuse(RECORDING_REPLAY_ERROR, "$recording.stop 'replay.txt'") if @is_recording

      text = runtime.read_file(file_name)
      return false if text.nil?

      data = ReplayFile.parse(text, file_name, runtime.ffi_misc, replay_event_names)
      $replay_data = data
      @replay_file_name = file_name
      # A replay that replaces a running one must get its own seed, which
      # set_rng refuses while the replaying flag is up.
      @is_replaying = false
      runtime.__reset__
      runtime.set_rng(data[:seed])
      runtime.clear_inputs_for_recording!
      @tick_count = 0
      @is_replaying = true
      # Started within a step whose events were already fed (from the
      # console), the first tick's events are fed at once: they belong
      # before this step's game tick, which the recording tick passes next.
      feed_events(0) if @staged_in_step
      log_info "Replay has been started."
      runtime.notify!("Replay started [#{file_name}].", 300)
      nil
    end

    def stop_replay(notification_message = REPLAY_STOPPED)
      return refuse(NO_REPLAY_ERROR, "$replay.start 'replay.txt'") unless @is_replaying

      log_info notification_message
      @is_replaying = false
      $replay_data = nil
      @tick_count = 0
      @global_input_order = 1
      # Opening the console and pressing Enter runs the same replay again.
      preset_silently "$replay.start '#{@replay_file_name}'"
      # Keys and buttons the replay left down would otherwise stay down:
      # no live release ever comes for them.
      runtime.clear_inputs_for_recording!
      runtime.__reset__
      runtime.notify!(notification_message, 300)
      nil
    end

    # First thing in every simulation step.
    def stage_replay_values
      @staged_in_step = true
      data = $replay_data
      return nil unless @is_replaying && data

      if data[:stopped_at] <= @tick_count
        stop_replay("Replay completed [#{@replay_file_name}]. To rerun, bring up the Console and press enter.")
        return nil
      end
      log_info "Replay ends in #{(data[:stopped_at] - @tick_count).div(60)} second(s)." if @tick_count % 60 == 0
      feed_events(@tick_count)
      nil
    end

    # Every simulation step, after the console's tick.
    def tick
      @tick_count += 1
      @staged_in_step = false
      nil
    end

    def serialize
      { tick_count: @tick_count, global_input_order: @global_input_order, is_recording: @is_recording,
        is_replaying: @is_replaying, seed_number: @seed_number, replay_file_name: @replay_file_name }
    end

    def inspect
      serialize.to_s
    end

    def to_s
      inspect
    end

    private

    # A replayed event that raises is reported and skipped, as a live
    # event's exception would be; the replay goes on.
    def feed_events(tick)
      data = $replay_data
      events = data ? data[:input_history][tick] : nil
      return unless events

      events.each do |event|
        begin
          runtime.replay_input_event(event[:name], event[:value_1], event[:value_2], event[:value_count])
        rescue Exception => e
          log "* ERROR:\nThe replayed event #{event[:name]} (order #{event[:id]}, tick #{tick}) raised:\n#{e.class}: #{e.message}\n"
        end
      end
    end

    def replay_event_names
      Lumo::Runtime::InputBridge::REPLAY_ENTRY_POINTS.keys
    end

    # The write's own failure text, or nil when it worked.
    def write_failure(file_name, text)
      runtime.write_file(file_name, text) ? nil : "#{runtime.ffi_file.last_error}."
    rescue Exception => e
      e.message.to_s.strip
    end

    # A wrong call says why and, with a command, puts the one that
    # corrects it in the console's prompt.
    def refuse(message, command = nil)
      log message
      preset command if command
      nil
    end

    def refuse_info(message, command = nil)
      log_info message
      preset command if command
      nil
    end

    # The console opens with the command in its prompt.
    def preset(command)
      console = runtime.console
      console.set_command(command) if console
    end

    # The command waits in the prompt for the next time the console opens.
    def preset_silently(command)
      console = runtime.console
      console.set_command_silent(command) if console
    end
  end

  # The two replay operations as class methods, for the console.
  class Replay
    def self.start(file_name = nil)
      $recording.start_replay(file_name)
    end

    def self.stop
      $recording.stop_replay
    end
  end
end
