# The table tab completion prints its candidates in: cells as wide as the
# longest name plus 2, as many columns as fit the console's width, framed
# by "+" and "-" separator lines.
module Lumo
  class Console
    def self.candidate_table(names, text_width)
      names = names.map(&:to_s)
      return "+--------+\n| (none) |\n+--------+" if names.empty?

      cell_width = names.map(&:size).max + 2
      column_width = cell_width + 2
      columns = [[text_width.div(column_width), 1].max, names.size].min
      separator = "+" + (["-" * column_width] * columns).join("+") + "+"
      rows = names.each_slice(columns).map do |row|
        cells = row.map { |name| " #{name.ljust(cell_width)} " }
        cells << " " * column_width while cells.size < columns
        "|#{cells.join('|')}|"
      end
      ([separator] + rows + [separator]).join("\n")
    end
  end
end
