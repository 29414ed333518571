# JSON and XML, as text or as files of the game, into plain values: Hashes,
# Arrays, Strings, numbers, true, false and nil. Text or a file that cannot
# be read or parsed gives nil.
module Lumo
  class Runtime
    def parse_json(jsonstr)
      ffi_misc.parse_json(jsonstr)
    end

    def parse_json_file(fname)
      ffi_misc.parse_json_file(fname)
    end

    # The document node: { type: :element, name: nil, children: [...] }.
    # With stripcontent, text is stripped of surrounding white space and
    # white space alone between elements is left out.
    def parse_xml(xmlstr, stripcontent = true)
      ffi_misc.parse_xml(xmlstr, stripcontent)
    end

    def parse_xml_file(fname, stripcontent = true)
      ffi_misc.parse_xml_file(fname, stripcontent)
    end
  end
end
