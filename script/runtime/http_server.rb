# The embedded HTTP server, script side. The engine polls the server once a
# step and hands every request that arrived whole to new_http_request; the
# game sees the pending ones in args.inputs.http_requests during its tick,
# may answer them itself, and the developer endpoints (Lumo::Api) answer the
# rest after the tick. A request nobody answers is rejected 1,800 ticks
# after it arrived, so no client waits for ever.
module Lumo
  class Runtime
    class HTTPRequest
      LIFETIME_TICKS = 60 * 30
      FORM_BOUNDARY = "-" * 26
      REJECTED_TEXT = "This request was rejected, sorry.\n"
      TOKEN_HEADER_NAME = "x-korvex-token"
      REDACTED = "[redacted]"

      attr_reader :id, :address, :method, :uri, :headers, :body, :ignore_tick_count, :raw_body

      # Ids come from a generator of their own: the game's random sequence
      # (seeded for replays) must not depend on when requests arrive.
      def self.id_random
        @id_random ||= Random.new
      end

      def initialize(runtime, address, method, uri, headers, raw_body, reqcptr)
        @runtime = runtime
        random = HTTPRequest.id_random
        @id = "#{Time.now.to_i}" + (1..3).map { "-#{100_000 + random.rand(100_000)}" }.join
        @address = address
        @method = method
        @uri = uri
        @headers = headers
        @raw_body = raw_body
        @body = raw_body.nil? ? nil : unwrap_form(raw_body)
        # The global tick keeps running through resets and pauses, so the
        # deadline always comes.
        @ignore_tick_count = Kernel.global_tick_count + LIFETIME_TICKS
        @reqcptr = reqcptr
      end

      def respond(httpcode, body = nil, headers = nil)
        reqcptr = @reqcptr
        @reqcptr = nil
        @runtime.http_respond(self, reqcptr, httpcode, body, headers || {})
      end

      def answered?
        @reqcptr.nil?
      end

      def reject
        respond(400, REJECTED_TEXT, { "Content-Type" => "text/plain; charset=utf-8" })
      end

      # A header's value, the name compared without letter case.
      def header(name)
        wanted = name.to_s.downcase
        @headers.each { |key, value| return value if key.to_s.downcase == wanted }
        nil
      end

      # What is shown of a request (serialize, inspect, to_s, the developer
      # server's not-found report) never holds the developer token: the
      # header and the token query parameter read "[redacted]".
      def serialize
        { id: id, uri: uri_for_log, address: address, method: method, headers: headers_for_log, raw_body: raw_body,
          body: body }
      end

      def inspect
        serialize.to_s
      end

      def to_s
        header_text = headers_for_log.map { |key, value| "*** #{key}\n#{value}" }.join("\n")
        "* HTTPRequest\n** id\n#{id}\n** uri\n#{uri_for_log}\n** address\n#{address}\n** method\n#{method}\n" \
        "** headers\n#{header_text}\n** raw_body\n#{raw_body}\n** body\n#{body}\n"
      end

      def headers_for_log
        shown = {}
        (@headers || {}).each do |key, value|
          shown[key] = key.to_s.downcase == TOKEN_HEADER_NAME ? REDACTED : value
        end
        shown
      end

      def uri_for_log
        path, query = @uri.to_s.split("?", 2)
        return @uri.to_s if query.nil?

        pieces = query.split("&").map do |piece|
          name, value = piece.split("=", 2)
          value.nil? || name.to_s.downcase != "token" ? piece : "#{name}=#{REDACTED}"
        end
        "#{path}?#{pieces.join('&')}"
      end

      private

      # A crude unwrapping of a single-part form upload: the boundary and
      # disposition lines go, everything else stays as it was.
      def unwrap_form(text)
        text.lines.reject { |line| line.start_with?(FORM_BOUNDARY) || line.start_with?("Content-Disposition") }.join
      end
    end

    def start_server!(opts = {})
      return nil unless @load_status == :ready
      return nil if @server_started
      port = opts[:port] || 9001
      return nil if @production && !opts[:enable_in_prod]
      @server_started = true
      ffi_misc.httpserver_init(port.to_i)
      nil
    end

    def server_started?
      @server_started ? true : false
    end

    def new_http_request(address, method, uri, headers, body, reqcptr)
      request = HTTPRequest.new(self, address, method, uri, headers, body, reqcptr)
      @http_requests << request
      request
    end

    def http_respond(req, reqcptr, httpcode, body, headers_hash)
      @http_requests.delete(req)
      return nil if reqcptr.nil?
      lines = (headers_hash || {}).map { |key, value| "#{key}: #{value}" }
      ffi_misc.http_respond(reqcptr, httpcode.to_i, body.nil? ? nil : body.to_s, lines)
      nil
    end

    def http_requests
      @http_requests
    end

    private

    def expire_http_requests
      now = Kernel.global_tick_count
      @http_requests.select { |req| req.ignore_tick_count <= now }.each(&:reject)
    end

    def reject_http_requests
      @http_requests.dup.each(&:reject)
    end
  end
end
