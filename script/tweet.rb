# Tweet-sized programs: `TICK { |args| ... }` at top level in place of a
# tick method. The block draws into a 160 × 90 render target, shown scaled
# to the whole canvas, with a handful of short helpers.
module Lumo
  module Tweet
    PALETTE = [[0, 0, 0], [29, 43, 83], [126, 37, 83], [0, 135, 81], [171, 82, 54], [95, 87, 79],
               [194, 195, 199], [255, 241, 232], [255, 0, 77], [255, 163, 0], [255, 236, 39],
               [0, 228, 54], [41, 173, 255], [131, 118, 156], [255, 119, 168], [255, 204, 170]].freeze

    class << self
      attr_accessor :block, :no_clear

      def tick(args)
        scene = args.outputs[:scene]
        scene.width = 160
        scene.height = 90
        scene.background_color = [0, 0, 0, 0]
        scene.clear_before_render = !no_clear
        args.state.tweet_scene ||= { x: 0, y: 0, w: 1280, h: 720, path: :scene }
        block.call(args) if block
        args.outputs.sprites << args.state.tweet_scene
      end
    end

    # Only the top-level object gets these short names, so entities and
    # other objects keep theirs.
    module Helpers
      def no_clr!
        Lumo::Tweet.no_clear = true
      end

      def no_clear!
        no_clr!
      end

      def scene!
        $args.outputs[:scene]
      end

      def bg!(r = 0, g = r, b = r)
        scene!.background_color = [r, g, b, 255]
      end

      def slds
        scene!.solids
      end

      def slds!(*solids)
        scene!.solids.concat(solids.flatten(1))
      end

      def sld!(x, y, w, h, r = 255, g = r, b = r)
        scene!.solids << { x: x, y: y, w: w, h: h, r: r, g: g, b: b }
      end

      def sin_r(radians)
        Math.sin(radians)
      end

      def cos_r(radians)
        Math.cos(radians)
      end

      def sin(radians)
        Math.sin(radians)
      end

      def cos(radians)
        Math.cos(radians)
      end

      def sin_d(degrees)
        Math.sin(degrees * Math::PI / 180)
      end

      def cos_d(degrees)
        Math.cos(degrees * Math::PI / 180)
      end

      def tc
        Kernel.tick_count
      end

      def pal
        Lumo::Tweet::PALETTE
      end
    end
  end
end

def TICK(&block)
  Lumo::Tweet.block = block
  $top_level.extend(Lumo::Tweet::Helpers)
  Object.send(:define_method, :tick) { |args| Lumo::Tweet.tick(args) }
  nil
end
