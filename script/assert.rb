# The assertions a test receives. Every operation records that an
# assertion was made before it checks, so the runner can tell a test that
# checked nothing (inconclusive) from one that passed. A failing assertion
# raises with a readable text and so ends the test.
module Lumo
  class Assert
    attr_reader :assertion_performed

    # For tests that check by their own means.
    def ok!
      @assertion_performed = true
      nil
    end

    def true!(value, message = nil)
      @assertion_performed = true
      return nil if value

      raise "#{value} was not truthy.\n#{message}"
    end

    def false!(value, message = nil)
      @assertion_performed = true
      return nil unless value

      raise "#{value} was not falsey.\n#{message}"
    end

    def equal!(actual, expected, message = nil)
      @assertion_performed = true
      return nil if actual == expected

      raise "actual:\n#{actual_text(actual)}\n\ndid not equal\n\nexpected:\n#{expected}\n#{message}"
    end

    def not_equal!(actual, expected, message = nil)
      @assertion_performed = true
      return nil unless actual == expected

      raise "actual:\n#{actual_text(actual)}\n\nequaled\n\nexpected:\n#{expected}\n#{message}"
    end

    def nil!(value, message = nil)
      @assertion_performed = true
      return nil if value.nil?

      raise "#{value} was supposed to be nil, but wasn't.\n#{message}"
    end

    private

    # nil prints as nothing, which would leave the line blank.
    def actual_text(actual)
      "#{actual}#{actual.nil? ? ' (nil) ' : ' '}".strip
    end
  end
end
