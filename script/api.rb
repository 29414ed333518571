# The developer endpoints: after every tick, each HTTP request the game left
# unanswered is routed here. Pages to look at the game, its log and its
# source, and actions that run code in it (evaluate, reset, record, replay,
# open the console, edit a source file).
#
# Reaching the port is not enough to use them:
# - requests must name this machine in their Host header, so a web page
#   cannot rebind its own host name to 127.0.0.1 and talk to us;
# - every route but the public docs needs this run's token (header
#   X-Korvex-Token or query parameter token); the pages carry it on, and the
#   log and logs/devserver-token show it to the developer;
# - a production build serves none of them.
module Lumo
  class Api
    TOKEN_HEADER = "X-Korvex-Token"
    FILE_EXTENSIONS = [".html", ".css", ".gif", ".txt", ".ico", ".rb"]

    STATIC_FILES = [
      { key: "/korvex/boot/", path: "tmp/src_backup/boot.txt", type: "text/plain", cached: false },
      { key: "/docs.html", path: "docs/docs.html", type: "text/html", cached: false, public: true },
      { key: "/docs.css", path: "docs/docs.css", type: "text/css", cached: true, public: true },
      { key: "/docs_search.gif", path: "docs/docs_search.gif", type: "image/gif", cached: true, public: true },
      { key: "/src_backup_index.html", path: "tmp/src_backup/src_backup_index.html", type: "text/html", cached: false },
      { key: "/src_backup_index.txt", path: "tmp/src_backup/src_backup_index.txt", type: "text/plain", cached: false },
      { key: "/src_backup_changes.html", path: "tmp/src_backup/src_backup_changes.html", type: "text/html",
        cached: false },
      { key: "/src_backup_changes.txt", path: "tmp/src_backup/src_backup_changes.txt", type: "text/plain",
        cached: false },
      { key: "/src_backup.css", path: "tmp/src_backup/src_backup.css", type: "text/css", cached: true },
      { key: "/favicon.ico", path: "docs/favicon.ico", type: "image/x-icon", cached: true, public: true }
    ].freeze

    def initialize
      @static_file_cache = nil
    end

    def tick(args)
      requests = args.inputs.http_requests
      return if requests.nil? || requests.empty?
      process!(context: args, routes: routes)
    end

    def process!(context:, routes:)
      context.inputs.http_requests.each do |req|
        next if req.answered?
        route = match_route(req, routes)
        process_single!(route: route, context: context, req: req)
      end
    end

    # Routes one request. The gates come before any handler runs.
    def process_single!(route:, context:, req:)
      return get_not_found(context, req) if production?
      return refuse(req, "This server answers only requests addressed to this machine (Host: localhost, 127.0.0.1 or [::1]).") unless host_allowed?(req)
      return get_not_found(context, req) unless route
      unless route[:public] || token_valid?(req)
        return refuse(req, "This needs the developer token of this run: send it in the header #{TOKEN_HEADER} " \
                           "or the query parameter token. It is in the game's log and in logs/devserver-token.")
      end
      begin
        send(route[:handler], context, req)
      rescue Exception => e
        text = "#{e}\n#{__pretty_print_backtrace__(e)}"
        req.respond(200, text, { "Content-Type" => "text/plain; charset=utf-8" })
      end
    end

    def routes
      @routes ||= [
        route(:get, { uri: "/" }, :get_index),
        route(:get, { uri: "/korvex/" }, :get_index),
        route(:get, { uri: "/korvex/log/" }, :get_api_log),
        route(:post, { uri: "/korvex/log/" }, :post_api_log),
        route(:get, { uri: "/korvex/eval/" }, :get_api_eval),
        route(:post, { uri: "/korvex/eval/" }, :post_api_eval),
        route(:get, { uri: "/korvex/control_panel/" }, :get_api_control_panel),
        route(:post, { uri: "/korvex/reset/" }, :post_api_reset),
        route(:post, { uri: "/korvex/record/" }, :post_api_record),
        route(:post, { uri: "/korvex/record_stop/" }, :post_api_record_stop),
        route(:post, { uri: "/korvex/replay/" }, :post_api_replay),
        route(:post, { uri: "/korvex/show_console/" }, :post_api_show_console),
        route(:get, { uri: "/korvex/code/" }, :get_api_code),
        route(:get, { uri: "/korvex/autocomplete/" }, :get_api_autocomplete),
        route(:post, { uri: "/korvex/autocomplete/" }, :post_api_autocomplete),
        route(:get, { uri: "/korvex/code/edit/", has_query_string: true }, :get_api_code_edit),
        route(:post, { uri: "/korvex/code/update/", has_query_string: true }, :post_api_code_update),
        route(:get, { end_with_rb: true }, :get_src_backup),
        route(:get, { uri: "/korvex/changes/" }, :get_api_changes)
      ] + static_file_routes
    end

    def static_file_routes
      STATIC_FILES.map do |file|
        handler = file[:cached] ? :get_cached_static_file : :get_static_file
        route(:get, { uri: file[:key] }, handler).merge(public: file[:public] ? true : false)
      end
    end

    def match_candidate(req)
      path, query_string = get_uri_and_query_string(req)
      extension = FILE_EXTENSIONS.find { |ext| path.include?(ext) }
      trailing_slash = path.end_with?("/")
      {
        method: req.method.to_s.downcase.to_sym,
        uri: extension || trailing_slash ? path : "#{path}/",
        query_string: query_string,
        has_query_string: !query_string.nil?,
        end_with_rb: path.end_with?(".rb"),
        has_file_extension: extension,
        has_trailing_slash: trailing_slash
      }
    end

    def match_route(req, routes)
      candidate = match_candidate(req)
      routes.find do |r|
        r[:match_criteria].all? { |key, value| candidate[key] == value }
      end
    end

    def get_not_found(args, req)
      uri = get_uri_and_query_string(req)[0]
      lines = ["METHOD: #{req.method}", "URI: #{uri}", "HEADERS:"]
      req.headers_for_log.each { |key, value| lines << "  #{key}: #{value}" }
      puts lines.join("\n") unless production?
      req.respond(404, "not found: #{Lumo::Html.escape(uri)}")
    end

    # The media type of the Content-Type header, found without regard to
    # the header name's letter case; parameters such as charset may follow.
    def json?(req)
      value = req.header("Content-Type")
      return false if value.nil?

      value.split(";", 2)[0].to_s.strip.downcase == "application/json"
    end

    # The query string's pieces as a Hash; values are percent-decoded, so a
    # file name arrives as the page encoded it.
    def get_query_params(req)
      query = get_uri_and_query_string(req)[1]
      return {} if query.nil? || query.empty?
      params = {}
      query.split("&").each do |piece|
        key, value = piece.split("=", 2)
        params[percent_decode(key.to_s)] = value.nil? ? nil : percent_decode(value)
      end
      params
    end

    def get_uri_and_query_string(req)
      path, query = req.uri.to_s.split("?", 2)
      [path.to_s, query]
    end

    def token_valid?(req)
      given = req.header(TOKEN_HEADER) || get_query_params(req)["token"]
      !given.nil? && $lumo.ffi_misc.httpserver_token_valid?(given.to_s)
    end

    # A browser always names the host it thinks it talks to: only names
    # that cannot be rebound to us from outside are accepted. With the
    # server opened to every interface, numeric addresses are too. A Host
    # that does not parse whole (name, then at most a decimal port) is
    # refused; so is a request with more than one (the server never hands
    # those on).
    def host_allowed?(req)
      count = 0
      req.headers.each_key { |key| count += 1 if key.to_s.downcase == "host" }
      return false unless count == 1

      parsed = parse_host(req.header("Host").to_s)
      return false if parsed.nil?

      name, kind = parsed
      case kind
      when :ipv6 then name == "::1" || all_interfaces?
      when :ipv4 then name.start_with?("127.") || all_interfaces?
      else name == "localhost"
      end
    end

    # [name, :ipv6 | :ipv4 | :name] for "name", "name:port", "[v6]" or
    # "[v6]:port"; nil for anything else.
    def parse_host(text)
      value = text.strip.downcase
      return nil if value.empty? || value.bytes.any? { |b| b <= 32 || b >= 127 }

      if value.start_with?("[")
        inner, rest = value[1..-1].split("]", 2)
        return nil if rest.nil? || !valid_port_suffix?(rest) || !ipv6_literal?(inner.to_s)
        return [inner, :ipv6]
      end
      name, port = value.split(":", 2)
      return nil if !port.nil? && !valid_port_suffix?(":#{port}")
      return [name, :ipv4] if ipv4_literal?(name.to_s)
      return [name, :name] if host_name?(name.to_s)

      nil
    end

    private

    def route(method, criteria, handler)
      { match_criteria: { method: method }.merge(criteria), handler: handler }
    end

    def production?
      $lumo && $lumo.production
    end

    def all_interfaces?
      $lumo.ffi_misc.cvar_get("httpserver.all_interfaces") == true
    end

    def refuse(req, text)
      req.respond(403, "#{text}\n", { "Content-Type" => "text/plain; charset=utf-8" })
    end

    def digits?(text)
      !text.empty? && text.bytes.all? { |b| b >= 48 && b <= 57 }
    end

    # "" or ":" and a port number.
    def valid_port_suffix?(text)
      return true if text.empty?
      return false unless text.start_with?(":")

      port = text[1..-1].to_s
      digits?(port) && port.length <= 5 && port.to_i.between?(1, 65_535)
    end

    def ipv4_literal?(name)
      parts = name.split(".", -1)
      parts.length == 4 && parts.all? { |p| digits?(p) && p.length <= 3 && p.to_i <= 255 }
    end

    def ipv6_literal?(name)
      name.include?(":") && name.length <= 45 &&
        name.bytes.all? { |b| (b >= 48 && b <= 58) || (b >= 97 && b <= 102) || b == 46 }
    end

    # Letters, digits and hyphens between dots.
    def host_name?(name)
      return false if name.empty? || name.length > 253

      name.split(".", -1).all? do |label|
        !label.empty? && label.length <= 63 && !label.start_with?("-") &&
          label.bytes.all? { |b| (b >= 97 && b <= 122) || (b >= 48 && b <= 57) || b == 45 }
      end
    end

    def percent_decode(text)
      out = ""
      bytes = text.bytes
      i = 0
      while i < bytes.length
        b = bytes[i]
        hex = i + 2 < bytes.length ? bytes[i + 1, 2].pack("C*") : nil
        if b == 37 && hex && hex.length == 2 && hex.bytes.all? { |h| (h >= 48 && h <= 57) || (h >= 65 && h <= 70) || (h >= 97 && h <= 102) }
          out << hex.to_i(16).chr
          i += 3
        else
          out << b.chr
          i += 1
        end
      end
      out
    end
  end
end
