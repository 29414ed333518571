# HTTP requests from the game. Each call starts the request and returns at
# once with a progress Hash (nil when the request cannot start); the engine
# brings the Hash up to date at the end of each simulation step:
#
#   complete, http_response_code (0 until known, -1 on failure or abort),
#   request_written, request_total, response_read, response_total,
#   response_headers (name => value), response_data (the body so far),
#   error (why it failed, when more is known than the -1; else nil).
#
# Each takes max_body_bytes: (the response body a request accepts, 64 MB
# unless given; past it the request fails with an error) and to_file: (a
# file name: the body is written there, where write_file would put it,
# instead of into response_data; response_read still counts it).
#
# Set cancel to true in the Hash to abort at the next header or body chunk.
# extra_headers is an Array of complete lines such as "Accept: text/plain".
module Lumo
  class Runtime
    # The engine calls these as the response arrives; a false answer aborts.
    class HTTPCallbacks
      attr_accessor :state

      def ready(newstate)
        @state = newstate
        return nil unless newstate
        newstate[:cancel] = false
        newstate[:response_headers] = {}
        newstate[:response_data] = ""
        newstate
      end

      def http_response_header(key, value)
        @state[:response_headers][key] = value
        !@state[:cancel]
      end

      def http_response_data(newdata)
        @state[:response_data] << newdata
        !@state[:cancel]
      end

      def http_done
        @state = nil
      end
    end

    def http_get(url, extra_headers = nil, max_body_bytes: nil, to_file: nil)
      callbacks = HTTPCallbacks.new
      options = http_options(max_body_bytes, to_file)
      callbacks.ready(ffi_misc.http_get(callbacks, url, extra_headers, nil, options))
    end

    def http_head(url, extra_headers = nil, max_body_bytes: nil, to_file: nil)
      callbacks = HTTPCallbacks.new
      options = http_options(max_body_bytes, to_file)
      callbacks.ready(ffi_misc.http_head(callbacks, url, extra_headers, nil, options))
    end

    # form_fields: a Hash sent URL-encoded, keys and values through to_s.
    # Written without braces (http_post(url, name: "x")) the fields arrive
    # as keywords; they are still the form.
    def http_post(url, form_fields = nil, extra_headers = nil, **keywords)
      max_body_bytes = keywords.delete(:max_body_bytes)
      to_file = keywords.delete(:to_file)
      unless keywords.empty?
        raise ArgumentError, "unknown keywords: #{keywords.keys.join(', ')}" unless form_fields.nil?

        form_fields = keywords
      end
      fields = nil
      if form_fields
        fields = []
        form_fields.each do |k, v|
          fields << k.to_s
          fields << v.to_s
        end
      end
      callbacks = HTTPCallbacks.new
      options = http_options(max_body_bytes, to_file)
      callbacks.ready(ffi_misc.http_post(callbacks, url, extra_headers, fields, options))
    end

    def http_post_body(url, body, extra_headers = nil, max_body_bytes: nil, to_file: nil)
      callbacks = HTTPCallbacks.new
      options = http_options(max_body_bytes, to_file)
      callbacks.ready(ffi_misc.http_post_body(callbacks, url, extra_headers, body, options))
    end

    # fname: a file of the game (or the write directory), sent as it is.
    def http_put(url, fname, extra_headers = nil, max_body_bytes: nil, to_file: nil)
      callbacks = HTTPCallbacks.new
      options = http_options(max_body_bytes, to_file)
      callbacks.ready(ffi_misc.http_put(callbacks, url, extra_headers, fname, options))
    end

    private

    # Every request takes at most max_body_bytes of response body (64 MB
    # unless raised); with to_file the body is written to that file (where
    # write_file would put it) instead of into response_data.
    def http_options(max_body_bytes, to_file)
      return nil if max_body_bytes.nil? && to_file.nil?

      options = {}
      options[:max_body_bytes] = max_body_bytes unless max_body_bytes.nil?
      options[:to_file] = to_file.to_s unless to_file.nil?
      options
    end
  end
end
