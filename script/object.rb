# Methods every object answers for games, and the undefined-method handling
# that turns a typo into an explanation with suggestions.
module Lumo
  # Classes and modules of the interpreter itself; their methods are left
  # out of autocompletion and of the class hierarchies in error texts.
  CORE_MODULES = [BasicObject, Object, Kernel, Module, Class, Comparable, Enumerable, NilClass, TrueClass,
                  FalseClass, Numeric, Integer, Float, String, Symbol, Array, Hash, Range, Proc,
                  Exception].freeze

  FAST_RAND_VALUES = (0..100).map { |i| (i / 100.0).round(2) }

  KERNEL_TO_S = Kernel.instance_method(:to_s)

  @inspecting = {}
  @method_missing_depth = 0

  class << self
    # The interpreter's own text of an object, "#<Foo:0x...>".
    def __object_to_s__(object)
      Lumo::KERNEL_TO_S.bind(object).call
    end

    # The interpreter's inspection of plain objects: the class, the address
    # and the instance variables; an object met again inside itself is
    # shown without them.
    def __object_inspect__(object)
      base = __object_to_s__(object)
      names = object.instance_variables
      return base if names.empty? || @inspecting[object.__id__]

      @inspecting[object.__id__] = true
      begin
        values = names.map { |name| "#{name}=#{object.instance_variable_get(name).inspect}" }
        "#{base[0..-2]} #{values.join(", ")}>"
      ensure
        @inspecting.delete(object.__id__)
      end
    end

    def __core_method?(object, name)
      Lumo::CORE_MODULES.include?(object.method(name).owner)
    rescue StandardError
      true
    end

    def __method_missing_text__(object, name, args)
      @method_missing_depth += 1
      # A failure while describing the failure (an inspect that itself calls
      # a missing method) must not recurse without end.
      return __method_missing_fallback__(object, name, args, nil) if @method_missing_depth > 2

      __method_missing_description__(object, name, args)
    rescue StandardError => e
      __method_missing_fallback__(object, name, args, e)
    ensure
      @method_missing_depth -= 1
    end

    def __method_missing_description__(object, name, args)
      klass = object.class
      text = "* ERROR - :#{name} method missing on ~#{klass}~.\nThe method\n  :#{name}\nwith args\n  #{args.inspect}\n"
      if __value_type?(object)
        text += "doesn't exist on #{object.inspect}"
      else
        text += "doesn't exist on\n  #{__hierarchy__(object).join("\n  ")}\n" \
                "#+begin_src ~#{klass}#inspect~\n#{object.inspect}\n" \
                "#+end_src ~#{klass}#inspect~ for :#{name} method missing on ~#{klass}~\n"
      end
      suggestions = __suggestions__(object, name)
      text += "\n#{suggestions}" if suggestions
      text = text.gsub("with args\n  []\n", "") if args.empty?
      text.strip
    end

    def __value_type?(object)
      object.is_a?(ValueType)
    end

    def __hierarchy__(object)
      ancestors = object.singleton_methods.empty? ? object.class.ancestors : object.singleton_class.ancestors
      # The runtime's own mixins (modules in its namespace) are noise here.
      ancestors.reject do |mod|
        name = mod.to_s
        mod == Kernel || mod == Object || mod == BasicObject || name.end_with?("Deprecated") ||
          (!mod.is_a?(Class) && name.start_with?("Lumo::"))
      end
    end

    # Methods of the object that start with the name or one of its
    # "_"-separated words, shortened letter by letter until something
    # matches (never below four letters).
    def __suggestions__(object, name)
      methods = object.methods.map(&:to_s)
      words = [name.to_s] + name.to_s.split("_")
      found = words.map { |word| __candidates__(methods, word) }.flatten.uniq
      return nil if found.empty?

      "** Did you mean?\nHere's a list of methods that kind of look like :#{name}.\n" +
        found.map { |method_name| "*** :#{method_name}" }.join(", ")
    end

    def __candidates__(methods, prefix)
      while prefix.length > 3
        found = methods.select { |method_name| method_name.start_with?(prefix) }.sort
        return found unless found.empty?

        prefix = prefix[0..-2]
      end
      []
    end

    def __method_missing_fallback__(object, name, args, error)
      "** method_missing: #{name}\n" \
      "** instance:       #{__safe_text__ { __object_to_s__(object) }}\n" \
      "** class:          #{__safe_text__ { object.class }}\n" \
      "** modules:        #{__safe_text__ { object.class.ancestors.inspect }}\n" \
      "** values:         #{__safe_text__ { __instance_values__(object) }}\n" \
      "** arguments:      #{__safe_text__ { args.map { |arg| __object_to_s__(arg) }.join(", ") }}\n" \
      "** exception:      #{__safe_text__ { error ? "#{error.class}: #{error.message}" : "nested method_missing" }}\n" \
      "** backtrace:      #{__safe_text__ { error && error.backtrace ? error.backtrace.join("\n  ") : "" }}\n"
    end

    def __instance_values__(object)
      object.instance_variables.map do |name|
        "#{name}=#{__object_to_s__(object.instance_variable_get(name))}"
      end.join(", ")
    end

    def __safe_text__
      yield.to_s
    rescue StandardError
      "(unavailable)"
    end

    # Loads the console's command line (once the runtime exists).
    def __set_console_command__(command, silent = false)
      console = $lumo ? $lumo.console : nil
      return nil unless console

      silent ? console.set_command_silent(command) : console.set_command(command)
      nil
    rescue StandardError
      nil
    end
  end
end

class Object
  def fn
    Lumo::Fn
  end

  def require(file)
    $lumo.require(file)
  end

  def or(other)
    self || other
  end

  def and(other)
    self && other
  end

  def numeric_or_default(default = 0)
    is_a?(Numeric) ? self : default
  end

  def f_or_default(default = 0)
    is_a?(Numeric) ? to_f : default
  end

  def i_or_default(default = 0)
    is_a?(Numeric) ? to_i : default
  end

  def s_or_default(default = "")
    self ? to_s : default
  end

  def fast_rand
    Lumo::FAST_RAND_VALUES.shuffle!
    Lumo::FAST_RAND_VALUES[0]
  end

  def purge_class(name)
    name = name.to_sym if name.is_a?(String)
    raise "* ERROR:\nPurge class requires a symbol.\n\n" unless name.is_a?(Symbol)

    Object.send(:remove_const, name) if Object.const_defined?(name)
    nil
  end

  def let(&block)
    unless block
      raise "* ERROR: Object#let needs a block. Here's an example of how to use let:\n" \
            "#+begin_src\n  distance = (args.state.player.x - args.state.enemy.x).let do |d|\n" \
            "    d.abs\n  end\n#+end_src\n"
    end
    block.call(self)
  end

  def into(other)
    other << self
  end

  def associate(hash = nil)
    hash ? to_hash.merge(hash) : to_hash
  end

  def hmap(opts = {})
    opts
  end

  def ivar(name)
    instance_variable_get(__ivar_name__(name))
  end

  def ivar!(name, value)
    instance_variable_set(__ivar_name__(name), value)
  end

  def id
    nil
  end

  def primitive_marker
    nil
  end

  def metadata_object_id
    object_id
  end

  def pretty_print(o)
    $fn.pretty_print(o)
  end

  def pretty_format(o)
    $fn.pretty_format(o)
  end

  def help
    return "\nType $lumo.help into the console.\n" if instance_of?(Object)

    "\nCustomized help is not available for type [#{self.class}]. But, here are a list of methods that are " \
    "available to invoke:\n\n#{autocomplete_methods.join("\n")}\n\nIf the methods above don't provide you what " \
    "you need, you should contact Korvex about fleshing this out a bit more.\n"
  end

  def docs
    klass = self.class
    if Object.const_defined?(:Docs) && klass.is_a?(Docs) && klass.respond_to?(:docs)
      return klass.docs
    end

    "* ERROR:\nDocumentation is not available for type [#{klass}].\n" \
    "To add documentation, extend the class with ~Docs~ and define a class method ~docs~ that returns the text:\n" \
    "#+begin_src\n  class #{klass}\n    extend Docs\n\n    def self.docs\n      \"...\"\n    end\n  end\n#+end_src\n"
  end

  # The interpreter's text, with a one-time hint per class that it is
  # rarely what a developer wants to read.
  def to_s
    text = super
    Lumo.__log_once__([:to_s_hint, self.class.to_s], 2,
                      "The .to_s function for type [#{self.class}] probably doesn't look too helpful. Trying " \
                      "calling the .help function or .docs function. #{text}")
    text
  end

  # Kept explicit: the interpreter's own inspection drops the instance
  # variables of any class whose to_s is not its built-in one.
  def inspect
    Lumo::Help.__serialization_hint__(self)
    Lumo.__object_inspect__(self)
  end

  def autocomplete_methods
    public_methods.uniq.reject do |name|
      name.to_s.start_with?("__") || Lumo.__core_method?(self, name)
    end.sort
  end

  def attr_lumo
    self.class.send(:include, AttrLumo) unless is_a?(AttrLumo)
  end

  def attr_sprite
    self.class.send(:include, AttrSprite) unless is_a?(AttrSprite)
  end

  def attr_rect
    self.class.send(:include, AttrRect) unless is_a?(AttrRect)
  end

  def attr_line
    self.class.send(:include, AttrLine) unless is_a?(AttrLine)
  end

  # Runs the block in a fresh object, then leaves a command to close the
  # console in its prompt.
  def repl(&block)
    result = Lumo::ReplScope.new.instance_eval(&block) if block
    Lumo.__set_console_command__("$lumo.console.close")
    result
  end

  def repl_silent(&block)
    result = Lumo::ReplScope.new.instance_eval(&block) if block
    Lumo.__set_console_command__("$lumo.console.close", true)
    result
  end

  def xrepl(*)
    nil
  end

  def comment(*)
    nil
  end

  def method_missing(name, *args, &block)
    text = name.to_s

    if text == "docs" || text == "doc" || text == "doc_search" || text.include?("docs_") || text.include?("doc_")
      normalized = if text == "doc"
                     "docs"
                   elsif text == "doc_search"
                     "docs_search"
                   else
                     text.gsub("doc_", "docs_")
                   end
      normalized = normalized.to_sym
      return __send__(normalized, *args, &block) if normalized != name && respond_to?(normalized)
      return self.class.__send__(normalized, *args, &block) if self.class.respond_to?(normalized)

      if normalized == :docs
        raise NoMethodError.new("* ERROR:\nUnable to find documentation named #{text} on either the instance " \
                                "#{Lumo.__object_to_s__(self)} or the class #{self.class}.\n\n", name, args)
      end
    end

    if name == :* && args[0].is_a?(Enumerable)
      raise NoMethodError.new("* ERROR:\nYou attempted to do multiplication on #{self.class}. This construct\n" \
                              "usually means a comma is missing next to a splat:\n\n" \
                              "  [a, b *rest]   # multiplies b by rest\n" \
                              "  [a, b, *rest]  # spreads rest into the array\n\n" \
                              "Add the missing comma before the ~*~.\n\n", name, args)
    end

    if instance_of?(Object)
      Lumo.__set_console_command__("$lumo.grep_source(\".#{text}\")")
      if name == :args
        raise NoMethodError.new("* ERROR:\nUndefined method args for #{inspect}. Did you forget to pass in args " \
                                "as a parameter?\n\n", name, args)
      end
      raise NoMethodError.new("* ERROR:\nUndefined method #{text} for #{inspect}.\n\n", name, args)
    end

    raise NoMethodError.new(Lumo.__method_missing_text__(self, name, args), name, args)
  end

  private

  def __ivar_name__(name)
    text = name.to_s
    text.start_with?("@") ? text : "@#{text}"
  end
end

class NilClass
  def fast_rand
    rand
  end
end

class FalseClass
  def fast_rand
    rand
  end
end
