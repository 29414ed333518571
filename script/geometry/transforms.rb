# Rect transforms of Lumo::Geometry: scaling about an anchor, centring in
# another rect, the centre point, the rect as a line, and the deprecated
# to_square. A Hash comes back as a merged copy, an Array as a copy of the
# same primitive kind; other objects are scaled in place.
module Lumo
  module Geometry
    class << self
      def scale_rect_extended(rect, percentage_x: nil, percentage_y: nil, anchor_x: nil, anchor_y: nil)
        percentage_x = 1.0 if percentage_x.nil?
        percentage_y = 1.0 if percentage_y.nil?
        anchor_x = 0.0 if anchor_x.nil?
        anchor_y = 0.0 if anchor_y.nil?
        begin
          __scale_rect__(rect, percentage_x, percentage_y, anchor_x, anchor_y)
        rescue StandardError => e
          raise __rewrapped__(e, ":scale_rect_extended failed for rect: #{rect} percentage_x: #{percentage_x} " \
                                 "percentage_y: #{percentage_y} anchors_x: #{anchor_x} anchor_y: #{anchor_y}")
        end
      end

      # scale_rect(rect, 0.5, 0.5) halves both sides around the centre; the
      # second anchor defaults to the first, the first to 0.
      def scale_rect(rect, percentage, *anchors)
        anchors = anchors.flatten
        anchor_x = anchors[0].nil? ? 0 : anchors[0]
        anchor_y = anchors[1].nil? ? anchor_x : anchors[1]
        begin
          __scale_rect__(rect, percentage, percentage, anchor_x, anchor_y)
        rescue StandardError => e
          raise __rewrapped__(e, ":scale_rect failed for rect: #{rect} percentage: #{percentage} " \
                                 "anchors [#{anchor_x} (x), #{anchor_y} (y)]")
        end
      end

      def center_inside_rect(rect, other_rect)
        offset_x = (other_rect.w - rect.w) / 2.0
        offset_y = (other_rect.h - rect.h) / 2.0
        __copy_at__(rect, other_rect.x + offset_x, other_rect.y + offset_y)
      rescue StandardError => e
        raise __centring_error__(e, :center_inside_rect, other_rect)
      end

      # Centred horizontally, bottom-aligned.
      def center_inside_rect_x(rect, other_rect)
        offset_x = (other_rect.w - rect.w) / 2.0
        __copy_at__(rect, other_rect.x + offset_x, other_rect.y)
      rescue StandardError => e
        raise __centring_error__(e, :center_inside_rect_x, other_rect)
      end

      # Centred vertically, left-aligned.
      def center_inside_rect_y(rect, other_rect)
        offset_y = (other_rect.h - rect.h) / 2.0
        __copy_at__(rect, other_rect.x, other_rect.y + offset_y)
      rescue StandardError => e
        raise __centring_error__(e, :center_inside_rect_y, other_rect)
      end

      def rect_center_point(rect)
        { x: rect.x + rect.w / 2.0, y: rect.y + rect.h / 2.0 }
      end

      # x2 is one less than the right edge while y2 is the top edge itself.
      def rect_to_line(rect)
        { x: rect.x, y: rect.y, x2: rect.x + rect.w - 1, y2: rect.y + rect.h }
      end

      def to_square(size, x, y, anchor_x = 0.5, anchor_y = nil)
        anchor_y = anchor_x if anchor_y.nil?
        Lumo.__log_once__([:to_square], 3,
                          "* WARNING: Numeric#to_square and Geometry::to_square are deprecated and will not be " \
                          "replaced by another function.\n")
        begin
          [x - size * anchor_x, y - size * anchor_y, size, size]
        rescue StandardError => e
          raise __rewrapped__(e, ":to_square failed for size: #{size} x: #{x} y: #{y} anchor_x: #{anchor_x} " \
                                 "anchor_y: #{anchor_y}")
        end
      end

      def __scale_rect__(rect, percentage_x, percentage_y, anchor_x, anchor_y)
        x = rect.x
        y = rect.y
        w = rect.w
        h = rect.h
        new_w = w * percentage_x
        new_h = h * percentage_y
        new_x = x + (w - new_w) * anchor_x
        new_y = y + (h - new_h) * anchor_y
        if rect.is_a?(Array)
          scaled = __array_copy__(rect)
          scaled[0] = new_x
          scaled[1] = new_y
          scaled[2] = new_w
          scaled[3] = new_h
          scaled
        elsif rect.is_a?(Hash)
          rect.merge(x: new_x, y: new_y, w: new_w, h: new_h)
        else
          rect.x = new_x
          rect.y = new_y
          rect.w = new_w
          rect.h = new_h
          rect
        end
      end
    end
  end
end
