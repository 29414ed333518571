# Drawing on behalf of the engine's frame walk. After every tick the engine
# walks the passes and their collections natively; hash sprites, hash lines
# and strict-entity sprites are encoded there without entering this file,
# everything else comes here one primitive at a time. Each method reads the
# primitive's fields through its readers and hands them to FFI::Draw, which
# owns the conversions and defaults.
#
# Two rules are shared with the native walk and must stay in step with it
# (engine/ffi/ffi_draw_dispatch.cpp and engine/render/draw_commands.cpp):
# - a sprite or solid is a triangle when its w and h are both nil or false;
# - a line's missing end coordinate is start + size - 1, where a missing size
#   or one within 0.0001 of zero counts as 1, each coordinate on its own.
module Lumo
  class Runtime
    module Draw
      SUPPORTED_PRIMITIVES_TEXT = "The supported primitives are :label, :solid, :border, :sprite.".freeze

      def draw_solid(s)
        return nil if s.nil?
        begin
          return draw_through_override(s) if s.respond_to?(:draw_override)
          s = s.as_hash if s.is_a?(Lumo::OpenEntity)
          w = s.w
          h = s.h
          if !w && !h
            ffi_draw.draw_triangle(s.x, s.y, s.x2, s.y2, s.x3, s.y3, s.r, s.g, s.b, s.a,
                                   nil, nil, nil, nil, nil, nil, nil, s.blendmode_enum || 1)
          else
            ffi_draw.draw_solid_2(s.x, s.y, w, h, s.r, s.g, s.b, s.a, s.blendmode_enum || 1)
          end
        rescue Exception => e
          raise_conversion_for_rendering_failed(s, e, :solid)
        end
        nil
      end

      def draw_border(s)
        return nil if s.nil?
        begin
          return draw_through_override(s) if s.respond_to?(:draw_override)
          s = s.as_hash if s.is_a?(Lumo::OpenEntity)
          ffi_draw.draw_border_2(s.x, s.y, s.w, s.h, s.r, s.g, s.b, s.a, s.blendmode_enum || 1)
        rescue Exception => e
          raise_conversion_for_rendering_failed(s, e, :border)
        end
        nil
      end

      # A Hash is read by its keys alone, as the native walk reads it, so a
      # hash sprite draws the same whichever collection holds it.
      def draw_sprite(s)
        return nil if s.nil?
        begin
          return draw_through_override(s) if s.respond_to?(:draw_override)
          s = s.as_hash if s.is_a?(Lumo::OpenEntity)
          return ffi_draw.draw_sprite_hash(s) if s.is_a?(Hash)
          w = s.w
          h = s.h
          if !w && !h
            ffi_draw.draw_triangle(s.x, s.y, s.x2, s.y2, s.x3, s.y3,
                                   s.r || 255, s.g || 255, s.b || 255, s.a || 255, s.path || "pixel",
                                   s.source_x, s.source_y, s.source_x2, s.source_y2, s.source_x3, s.source_y3,
                                   s.blendmode_enum || 1)
          else
            ffi_draw.draw_sprite_4(s.x, s.y, w, h, (s.path || "pixel").to_s, s.angle, s.a, s.r, s.g, s.b,
                                   s.tile_x, s.tile_y, s.tile_w, s.tile_h,
                                   s.flip_horizontally ? true : false, s.flip_vertically ? true : false,
                                   s.angle_anchor_x, s.angle_anchor_y,
                                   s.source_x, s.source_y, s.source_w, s.source_h, s.blendmode_enum || 1)
          end
        rescue Exception => e
          raise_conversion_for_rendering_failed(s, e, :sprite)
        end
        nil
      end

      def draw_label(l)
        return nil if l.nil?
        begin
          return draw_through_override(l) if l.respond_to?(:draw_override)
          l = l.as_hash if l.is_a?(Lumo::OpenEntity)
          ffi_draw.draw_label_3(l.x, l.y, (l.text || "").to_s, l.size_enum, l.alignment_enum,
                                l.r, l.g, l.b, l.a, l.font, l.vertical_alignment_enum || 2, l.blendmode_enum || 1)
        rescue Exception => e
          raise_conversion_for_rendering_failed(l, e, :label)
        end
        nil
      end

      # Sizes are read only for the end coordinates that are missing, so an
      # object with x2 and y2 needs no w or h.
      def draw_line(l)
        return nil if l.nil?
        begin
          return draw_through_override(l) if l.respond_to?(:draw_override)
          l = l.as_hash if l.is_a?(Lumo::OpenEntity)
          x = l.x
          y = l.y
          x2 = l.x2
          y2 = l.y2
          x2 = Draw.line_end(x, l.w) unless x2
          y2 = Draw.line_end(y, l.h) unless y2
          ffi_draw.draw_line_2(x, y, x2, y2, l.r, l.g, l.b, l.a, l.blendmode_enum || 1)
        rescue Exception => e
          raise_conversion_for_rendering_failed(l, e, :line)
        end
        nil
      end

      def draw_screenshot(s)
        return nil if s.nil?
        begin
          return draw_through_override(s) if s.respond_to?(:draw_override)
          s = s.as_hash if s.is_a?(Lumo::OpenEntity)
          ffi_draw.draw_screenshot((s.path || "").to_s, s.x, s.y, s.w, s.h, s.angle, s.a, s.r, s.g, s.b,
                                   s.tile_x, s.tile_y, s.tile_w, s.tile_h,
                                   s.flip_horizontally ? true : false, s.flip_vertically ? true : false,
                                   s.angle_anchor_x, s.angle_anchor_y,
                                   s.source_x, s.source_y, s.source_w, s.source_h)
        rescue Exception => e
          raise_conversion_for_rendering_failed(s, e, :screenshot)
        end
        nil
      end

      def draw_screenshots
        args.outputs.screenshots.each { |s| draw_screenshot(s) }
        nil
      end

      # Uploads every pixel array whose pixel count matches its size. One
      # that does not match (or is still empty) is skipped quietly: a game
      # fills its arrays over several ticks.
      def pixel_arrays
        args.pixel_arrays.each do |name, pixel_array|
          next unless pixel_array.is_a?(Lumo::PixelArray)
          width = pixel_array.width
          height = pixel_array.height
          pixels = pixel_array.pixels
          next unless width.is_a?(Numeric) && height.is_a?(Numeric) && pixels.is_a?(Array)
          next unless width > 0 && height > 0
          unless whole_number?(width) && whole_number?(height)
            Lumo.__log_once__([:pixel_array_size, name.to_s, width, height], 3,
                              "* WARNING: Pixel array #{name.to_s.inspect} was not drawn: its width and height " \
                              "must be whole numbers (they are #{width} and #{height}).")
            next
          end
          next unless pixels.length == width * height
          ffi_draw.upload_pixel_array(name.to_s, width.to_i, height.to_i, pixels)
        end
        nil
      rescue Exception => e
        pause_for_draw_failure!(e)
      end

      def whole_number?(value)
        value.is_a?(Integer) || (value.is_a?(Float) && value.finite? && value == value.floor)
      end

      # The mixed collections (primitives, debug, reserved). Any failure
      # pauses the game: a value there that cannot be drawn is a mistake in
      # the game, not a frame-to-frame accident.
      def draw_primitive(p)
        return nil if p.nil?
        begin
          marker = p.primitive_marker
          case marker
          when :solid then draw_solid(p)
          when :sprite then draw_sprite(p)
          when :label then draw_label(p)
          when :line then draw_line(p)
          when :border then draw_border(p)
          else
            raise_conversion_for_rendering_failed(
              p, RuntimeError.new("The primitive_marker #{marker.inspect} names no kind of primitive."), marker
            )
          end
        rescue Exception => e
          pause_for_draw_failure!(e)
        end
        nil
      end

      # Pauses the game and shows the exception with an export of the game
      # state. A failure that keeps coming back while the game stays paused
      # (a bad value in a static collection is drawn every frame) is shown
      # once, not sixty times a second.
      def pause_for_draw_failure!(e)
        text = Lumo.__exception_message__(e)
        return nil if paused? && @draw_failure_shown == text
        @draw_failure_shown = text
        pause!
        pretty_print_exception_and_export!(e)
        nil
      end

      # Raises the caught exception again (same class where it can be built
      # with a message) with text that names the primitive, its kind and
      # what that kind must answer.
      def raise_conversion_for_rendering_failed(p, e, kind)
        contract = if Lumo::Help::PRIMITIVE_CONTRACTS.key?(kind.to_s.to_sym)
                     Lumo::Help.primitive_contract(kind)
                   else
                     "No contract found for primitive #{kind}. #{SUPPORTED_PRIMITIVES_TEXT}"
                   end
        message = Lumo::Primitive.lines("* ERROR:",
                                        "Failed to convert #{Draw.describe(p)} for rendering (#{kind}).",
                                        "",
                                        "A primitive must respond to :primitive_marker, and then subsequently",
                                        "respond to ALL the methods required for that specific marker:",
                                        "",
                                        contract,
                                        e.message)
        rebuilt = Lumo.exception_with_message(e, message)
        begin
          rebuilt.set_backtrace(e.backtrace) if e.backtrace
        rescue Exception
          nil
        end
        raise rebuilt
      end

      # ---- Measuring -----------------------------------------------------

      def calcstringbox(str, size_enum = 0, font = "font.ttf")
        ffi_misc.calcstringbox(str, size_enum.to_f, font)
      end

      def calcspritebox(path)
        ffi_misc.calcspritebox(path)
      end

      def text_font
        nil
      end

      def reset_sprite(path)
        ffi_draw.unload_sprite(path)
      end

      # ---- Cursor and window ------------------------------------------------
      # Each request is queued only when it changes the remembered state, so a
      # game may call these every tick.

      def show_cursor
        return nil if cursor_shown?
        @cursor_shown = true
        ffi_draw.toggle_cursor(true)
      end

      def hide_cursor
        return nil unless cursor_shown?
        @cursor_shown = false
        ffi_draw.toggle_cursor(false)
      end

      def cursor_shown?
        @cursor_shown != false
      end

      def set_system_cursor(type)
        ffi_draw.set_system_cursor(type.to_s)
      end

      def set_cursor(fname, hot_x = 0, hot_y = 0)
        ffi_draw.set_cursor(fname, hot_x, hot_y)
      end

      # 0 releases the mouse, 1 grabs it, 2 switches to relative mode. The
      # first request is always queued: the state before it is the system's.
      def set_mouse_grab(value)
        mode = value.to_i
        return nil if @mouse_grab == mode
        @mouse_grab = mode
        ffi_draw.set_mouse_grab(mode)
      end

      # As with the mouse grab, the first request is always queued (the window
      # may have been opened fullscreen by the game's settings).
      def set_window_fullscreen(enable = true)
        enable = enable ? true : false
        return nil if @window_fullscreen == enable
        @window_fullscreen = enable
        ffi_draw.toggle_fullscreen(enable)
      end

      def window_fullscreen?
        @window_fullscreen ? true : false
      end

      def openurl(url)
        ffi_draw.openurl(url)
      end

      # ---- Helpers -------------------------------------------------------------

      # The end coordinate of a line from its start and size; mirrors the
      # encoder's rule for a missing end (start and size that are not numbers
      # count as 0, a size within 0.0001 of zero as 1).
      def self.line_end(start, size)
        start = 0 unless Draw.number?(start)
        size = 0 unless Draw.number?(size)
        size = 1 if size.abs < 0.0001
        start + size
      end

      def self.number?(value)
        (value.is_a?(Integer) || value.is_a?(Float)) && !(value.is_a?(Float) && value.nan?)
      end

      # The primitive as the error text shows it; a to_s that fails still
      # leaves the class name.
      def self.describe(p)
        p.to_s
      rescue Exception
        "#<#{p.class.name}>"
      end

      private

      def draw_through_override(p)
        p.draw_override(ffi_draw)
        nil
      end
    end

    include Draw
  end
end
