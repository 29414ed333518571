# The game the script layer's own tests run in (tests/script/test_*.rb, each
# file run by `korvex script --test FILE`): no game of its own, only the
# helpers the test files share.

# Calls each row's code in turn and compares its result with the row's
# expected value by their inspect texts, so 1 and 1.0, or a Hash with its
# keys in another order, do not pass for each other. A failure names the row
# by its number (from 1) in the table.
def expect_rows assert, rows
  rows.each_with_index do |(code, expected), index|
    expect_same assert, code.call, expected, "row #{index + 1} of #{rows.length}"
  end
end

def expect_same assert, actual, expected, message = nil
  assert.equal! actual.inspect, expected.inspect, message
end

# For texts whose tail is not ours to fix (an interpreter's message, say).
def expect_prefix assert, text, prefix, message = nil
  assert.equal! text.to_s[0, prefix.length], prefix, message
end

# What the block raised, as "Class: message"; nil when it raised nothing.
def raised_text
  yield
  nil
rescue Exception => e
  "#{e.class}: #{e.message}"
end
