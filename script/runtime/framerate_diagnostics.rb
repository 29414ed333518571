# The texts and the on-screen overlay of the framerate monitor: what was
# drawn in the current game tick and how, to help find why a game is slow.
# Texts are built only when they are logged or asked for.
module Lumo
  class Runtime
    module FramerateDiagnostics
      # The output collections from the lowest to the highest z order; each
      # has a static twin.
      DIAGNOSED_COLLECTIONS = %i[solids sprites primitives labels lines borders debug reserved].freeze

      def framerate_warning_message
        "* WARNING:\n" \
        "Your average framerate dropped below 60 fps for two seconds.\n" \
        "\n" \
        "The average FPS was #{current_framerate}.\n" \
        "\n" \
        "** How To Disable Warning\n" \
        "If this warning is getting annoying put the following in your tick method:\n" \
        "\n" \
        "#+begin_src\n" \
        "  args.lumo.log_level = :off\n" \
        "#+end_src\n" \
        "\n" \
        "#{framerate_get_diagnostics}\n"
      end

      def framerate_get_diagnostics
        framerate_diagnostics_overlay_help +
          framerate_diagnostics_push_count +
          framerate_diagnostics_array_primitives +
          framerate_diagnostics_primitive_counts +
          framerate_diagnostics_additional_help
      end

      def framerate_diagnostics_primitives
        [
          { x: 0, y: 93.from_top, w: 500, h: 93, r: 0, g: 0, b: 0, a: 128 }.solid!,
          framerate_overlay_label(5, "More Info via Korvex Console: $lumo.framerate_diagnostics"),
          framerate_overlay_label(20, format("FPS: %.2f", current_framerate)),
          framerate_overlay_label(35, "Draw Calls: #{$perf_counter_outputs_push_count}"),
          framerate_overlay_label(50, "Array Primitives: #{$perf_counter_primitive_is_array}"),
          framerate_overlay_label(65, "Mouse: #{args.inputs.mouse.point}")
        ]
      end

      def current_framerate_primitives
        framerate_diagnostics_primitives
      end

      private

      def framerate_overlay_label(distance_from_top, text)
        { x: 5, y: distance_from_top.from_top, text: text, r: 255, g: 255, b: 255, size_enum: -2 }.label!
      end

      def framerate_diagnostics_overlay_help
        "* INFO: Framerate Diagnostics\n" \
        "You can display these diagnostics using:\n" \
        "\n" \
        "#+begin_src\n" \
        "  def tick args\n" \
        "    # ....\n" \
        "\n" \
        "    # IMPORTANT: Put this at the END of the ~tick~ method.\n" \
        "    args.outputs.debug << args.lumo.framerate_diagnostics_primitives\n" \
        "  end\n" \
        "#+end_src\n" \
        "\n"
      end

      def framerate_diagnostics_push_count
        "** Draw Calls: ~<<~ Invocation Perf Counter\n" \
        "Here is how many times ~args.outputs.PRIMITIVE_ARRAY <<~ was called:\n" \
        "\n" \
        "  #{$perf_counter_outputs_push_count} times invoked.\n" \
        "\n" \
        "If the number above is high, consider batching primitives so you can lower the invocation of ~<<~. For example.\n" \
        "\n" \
        "Instead of:\n" \
        "\n" \
        "#+begin_src\n" \
        "  # one ~<<~ for every enemy\n" \
        "  args.state.enemies.each do |e|\n" \
        "    args.outputs.sprites << e.sprite\n" \
        "  end\n" \
        "#+end_src\n" \
        "\n" \
        "Do this:\n" \
        "\n" \
        "#+begin_src\n" \
        "  # one ~<<~ for all of them\n" \
        "  args.outputs.sprites << args.state.enemies.map { |e| e.sprite }\n" \
        "#+end_src\n" \
        "\n"
      end

      def framerate_diagnostics_array_primitives
        "** Array Primitives\n" \
        "~Primitives~ represented as an ~Array~ (~Tuple~) are great for prototyping, but are not as performant as using a ~Hash~.\n" \
        "\n" \
        "Here is the number of ~Array~ primitives that were encountered:\n" \
        "\n" \
        "  #{$perf_counter_primitive_is_array} Array Primitives.\n" \
        "\n" \
        "If the number above is high, consider converting them to hashes. For example.\n" \
        "\n" \
        "Instead of:\n" \
        "\n" \
        "#+begin_src\n" \
        "  # x, y, w, h and path by position\n" \
        "  args.outputs.sprites << [100, 100, 32, 32, \"sprites/player.png\"]\n" \
        "#+end_src\n" \
        "\n" \
        "Do this:\n" \
        "\n" \
        "#+begin_src\n" \
        "  # the same sprite with named fields\n" \
        "  args.outputs.sprites << { x: 100, y: 100, w: 32, h: 32, path: \"sprites/player.png\" }\n" \
        "#+end_src\n" \
        "\n" \
        "We will notify of places where that use Array Primitives if you add the following\n" \
        "to your ~tick~ method.\n" \
        "\n" \
        "#+begin_src\n" \
        "  def tick args\n" \
        "    $lumo.warn_array_primitives!\n" \
        "    # ....\n" \
        "  end\n" \
        "#+end_src\n" \
        "\n"
      end

      def framerate_diagnostics_primitive_counts
        outputs = args.outputs
        rows = DIAGNOSED_COLLECTIONS.map do |name|
          "#{"#{name}:".ljust(12)}#{outputs.send(name).length}, #{outputs.send(:"static_#{name}").length}\n"
        end
        "** Primitive Counts\n" \
        "Here are the draw counts ordered by lowest to highest z order:\n" \
        "\n" \
        "PRIMITIVE   COUNT, STATIC COUNT\n" \
        "#{rows.join}" \
        "\n"
      end

      def framerate_diagnostics_additional_help
        "** Additional Help\n" \
        "If the numbers above do not point at the cause, ask for help with performance in the Korvex\n" \
        "community and include this text. The code that produced these diagnostics is part of the\n" \
        "engine's script layer: ~script/runtime/framerate_diagnostics.rb~ in the engine's source.\n"
      end
    end

    include FramerateDiagnostics
  end
end
