# Layout: a grid of square cells over the logical canvas, so a
# game asks for row 2, column 5, three cells wide instead of pixels. 12 rows
# of 24 columns in landscape (24 of 12 in portrait), 48-pixel cells, 4-pixel
# gutters. Rows count from the top, columns from the left; the rectangles
# come back in the game's bottom-up coordinates. One instance per runtime:
# args.layout, also $layout.
module Lumo
  class Layout
    # Per orientation: gutter_left, gutter_right, gutter_top, gutter_bottom,
    # row count, column count.
    LANDSCAPE = [20, 20, 52, 52, 12, 24].freeze
    PORTRAIT = [52, 52, 20, 20, 24, 12].freeze

    PX_PER_PT = 1.33333

    attr_accessor :ratio_w, :ratio_h, :orientation, :gutter_left, :gutter_right, :gutter_top, :gutter_bottom,
                  :cell_size, :gutter
    # The readers give way to w(n) and h(n).
    attr_writer :w, :h

    def initialize(w, h, ratio_w, ratio_h, orientation)
      @w = w
      @h = h
      @ratio_w = ratio_w
      @ratio_h = ratio_h
      @orientation = orientation
      @gutter_left, @gutter_right, @gutter_top, @gutter_bottom, @row_count, @col_count =
        orientation == :portrait ? PORTRAIT : LANDSCAPE
      @cell_size = 48
      @gutter = 4
      @debug_primitives = nil
    end

    # ---- Placing rectangles ----------------------------------------------------

    # One Hash is the option set itself; none or several are merged into a
    # new one, later ones winning.
    def rect(*all_opts)
      opts = all_opts.length == 1 ? all_opts[0] : all_opts.inject({}) { |merged, o| merged.merge(o) }
      col = opts[:col] || 0
      row = opts[:row] || 0
      row = row_max_index - opts[:row_from_bottom] if opts[:row_from_bottom]
      col = col_max_index - opts[:col_from_right] if opts[:col_from_right]
      w_cells = opts[:w] || 1
      h_cells = opts[:h] || 1
      max_height = opts[:max_height]
      h_cells = max_height if max_height && h_cells > max_height
      max_width = opts[:max_width]
      w_cells = max_width if max_width && w_cells > max_width
      dx = opts[:dx] || 0
      dy = opts[:dy] || 0

      pitch = @cell_size + @gutter
      x = @gutter_left + col * pitch + dx
      y = @h - @gutter_top - (row + h_cells) * pitch + 1 + dy
      w = w_cells * @cell_size + (w_cells - 1) * @gutter
      h = h_cells * @cell_size + (h_cells - 1) * @gutter
      if opts[:include_row_gutter]
        x -= @gutter
        w += 2 * @gutter
      end
      if opts[:include_col_gutter]
        y -= @gutter
        h += 2 * @gutter
      end
      w = 0 if w < 0
      h = 0 if h < 0
      center_x = x + w / 2
      center_y = y + h / 2
      result = { x: x, y: y, w: w, h: h, center_x: center_x, center_y: center_y,
                 center: { x: center_x, y: center_y } }
      merge = opts[:merge]
      merge ? result.merge(merge) : result
    end

    # The elements of opts[:group] placed one after another, each drow rows
    # and dcol columns after the last; each element's own keys win over its
    # cell's.
    def rect_group(opts)
      row = opts[:row] || 0
      row = row_max_index - opts[:row_from_bottom] if opts[:row_from_bottom]
      col = opts[:col] || 0
      col = col_max_index - opts[:col_from_right] if opts[:col_from_right]
      drow = opts[:drow] || 0
      dcol = opts[:dcol] || 0
      w = opts[:w] || 0
      h = opts[:h] || 0
      merge = opts[:merge]
      col = calc_col_offset(opts[:col_offset]) if opts[:col_offset]
      row = calc_row_offset(opts[:row_offset]) if opts[:row_offset]

      (opts[:group] || []).map do |element|
        own = element.is_a?(Hash) ? element[:layout] : nil
        cell = rect((own || {}).merge(row: row, col: col, merge: merge, w: w, h: h))
        placed = cell.merge(element)
        if element.is_a?(Hash) && element.primitive_marker == :label
          # A centred or right-aligned label sits at the centre or the right
          # edge of its cells.
          case element[:alignment_enum]
          when 1 then placed[:x] += placed[:w] / 2.0
          when 2 then placed[:x] += placed[:w]
          end
        end
        row += drow
        col += dcol
        placed
      end
    end

    # A single cell with x and y moved to an anchor inside it (w, h and the
    # centre still describe the whole cell). Sets w, h and, when unset, row
    # and col in the caller's Hash.
    def point(opts = {})
      opts[:w] = 1
      opts[:h] = 1
      opts[:row] ||= 0
      opts[:col] ||= 0
      r = rect(opts)
      r[:x] += r[:w] * opts[:col_anchor] if opts[:col_anchor]
      r[:y] += r[:h] * opts[:row_anchor] if opts[:row_anchor]
      r
    end

    # A rectangle of the reference's size centred on the target.
    def rect_center(reference, target)
      { x: target.x - (reference.w - target.w).to_f / 2, y: target.y - (reference.h - target.h).to_f / 2,
        w: reference.w, h: reference.h }
    end

    # The first row that centres count items of h rows each.
    def calc_row_offset(opts = {})
      count = opts[:count] || opts[:length] || 0
      h = opts[:h] || 1
      (row_count - count * h) / 2.0
    end

    def calc_col_offset(opts = {})
      count = opts[:count] || opts[:length] || 0
      w = opts[:w] || 1
      (col_count - count * w) / 2.0
    end

    # ---- Single measurements ------------------------------------------------

    def row(n)
      rect(row: n, col: 0, w: 0, h: 0)[:y]
    end

    def row_from_bottom(n)
      rect(row: row_max_index - n, col: 0, w: 0, h: 0)[:y]
    end

    def col(n)
      rect(row: 0, col: n, w: 0, h: 0)[:x]
    end

    def col_from_right(n)
      rect(row: 0, col: col_max_index - n, w: 0, h: 0)[:x]
    end

    # The pixel width of n columns.
    def w(n)
      rect(row: 0, col: 0, w: n, h: 1)[:w]
    end

    # The pixel height of n rows.
    def h(n)
      rect(row: 0, col: 0, w: 1, h: n)[:h]
    end

    # ---- Fixed values -----------------------------------------------------------

    attr_reader :row_count, :col_count

    def row_max_index
      @row_count - 1
    end

    def col_max_index
      @col_count - 1
    end

    def cell_height
      @cell_size
    end

    def cell_width
      @cell_size
    end

    def gutter_height
      @gutter
    end

    def gutter_width
      @gutter
    end

    def outer_gutter
      @gutter_left
    end

    # Computed on first use and never again.
    def logical_rect
      @logical_rect ||= { x: 0, y: 0, w: @w, h: @h }
    end

    def safe_rect
      @safe_rect ||= { x: 0, y: 0, w: @w, h: @h }
    end

    def control_rect
      @control_rect ||= { x: @gutter_left, y: @gutter_bottom, w: @w - @gutter_left - @gutter_right,
                          h: @h - @gutter_top - @gutter_bottom }
    end

    # Descriptive only: rect does not read it.
    def rect_defaults
      { row: nil, col: nil, h: 1, w: 1, dx: 0, dx_ratio: 1, dy: 0, dy_ratio: 1, dh_ratio: 1, dw_ratio: 1,
        merge: nil, rect: :control_rect }
    end

    # ---- Font sizes (pixels to points at 1.33333) ----------------------------

    def font_px_to_pt(px)
      (px / PX_PER_PT).floor
    end

    def font_pt_to_px(pt)
      pt * 1.333333
    end

    def font_size_cell
      cell_height / PX_PER_PT
    end

    def font_size_xl
      font_size_cell
    end

    def font_size_lg
      font_size_cell * 0.8
    end

    def font_size_med
      font_size_cell * 0.7
    end

    def font_size
      font_size_cell * 0.7
    end

    def font_size_sm
      font_size_cell * 0.6
    end

    def font_size_xs
      font_size_cell * 0.5
    end

    def font_relative_size_enum(size_enum)
      t = size_enum <= 0 ? 1 : size_enum
      font_size_med / 22 * t
    end

    # ---- Debug primitives, reset, serialisation -----------------------------

    # Per column, per row, a border around the cell and a label "row,col" at
    # its centre. Built on the first call and kept (whatever later calls
    # pass) until reset.
    def debug_primitives(opts = {})
      @debug_primitives ||= Array.new(@col_count) do |c|
        Array.new(@row_count) do |r|
          cell = rect(row: r, col: c)
          center = Lumo::Geometry.rect_center_point(cell)
          border = cell.merge(opts).merge(primitive_marker: :border)
          label = cell.merge(opts).merge(x: center[:x], y: center[:y], text: "#{r},#{c}", size_enum: -3,
                                         vertical_alignment_enum: 1, alignment_enum: 1, primitive_marker: :label)
          [border, label]
        end
      end
    end

    def reset
      @debug_primitives = nil
    end

    def serialize
      { w: @w, h: @h, ratio_w: @ratio_w, ratio_h: @ratio_h, orientation: @orientation, gutter_left: @gutter_left,
        gutter_right: @gutter_right, gutter_top: @gutter_top, gutter_bottom: @gutter_bottom,
        cell_size: @cell_size, gutter: @gutter }
    end

    def inspect
      serialize.to_s
    end

    def to_s
      serialize.to_s
    end
  end
end

# Layout positions from numbers, on $layout.
class Numeric
  def to_layout_row(opts = {})
    $layout.rect(row: self, col: opts[:col] || 0, w: opts[:w] || 0, h: opts[:h] || 0)[:y]
  end

  def to_layout_col(opts = {})
    $layout.rect(row: 0, col: self, w: opts[:w] || 0, h: opts[:h] || 0)[:x]
  end

  def to_layout_w
    $layout.rect(row: 0, col: 0, w: self, h: 1)[:w]
  end

  def to_layout_h
    $layout.rect(row: 0, col: 0, w: 1, h: self)[:h]
  end

  def to_layout_row_from_bottom(opts = {})
    ($layout.row_max_index - self).to_layout_row(opts)
  end

  def to_layout_col_from_right(opts = {})
    ($layout.col_max_index - self).to_layout_col(opts)
  end
end
