# The developer endpoints' handlers. Each answers the request it is given;
# the router has already checked the host and the token.
module Lumo
  class Api
    TEXT = { "Content-Type" => "text/plain; charset=utf-8" }.freeze
    HTML = { "Content-Type" => "text/html; charset=utf-8" }.freeze

    def get_index(args, req)
      req.respond(200, index_page, HTML)
    end

    def get_api_log(args, req)
      req.respond(200, read_text("logs/#{$lumo.get_game_id}.log"), TEXT)
    end

    def post_api_log(args, req)
      Lumo::Log.puts(req.body.to_s)
      req.respond(200, "ok", TEXT)
    end

    def get_api_eval(args, req)
      req.respond(200, eval_page, HTML)
    end

    def post_api_eval(args, req)
      return unsupported_type(req) unless json?(req)
      code = json_member(req, "code")
      result = begin
        Object.new.instance_eval(code.to_s).to_s
      rescue Exception => e
        e.to_s
      end
      req.respond(200, result, TEXT)
    end

    def get_api_control_panel(args, req)
      req.respond(200, control_panel_page, HTML)
    end

    def post_api_reset(args, req)
      return unsupported_type(req) unless json?(req)
      $lumo.reset
      req.respond(200, control_panel_page, HTML)
    end

    def post_api_record(args, req)
      return unsupported_type(req) unless json?(req)
      $recording.start(100)
      req.respond(200, control_panel_page, HTML)
    end

    def post_api_record_stop(args, req)
      return unsupported_type(req) unless json?(req)
      $recording.stop("replay.txt")
      req.respond(200, control_panel_page, HTML)
    end

    def post_api_replay(args, req)
      return unsupported_type(req) unless json?(req)
      $replay.start("replay.txt")
      req.respond(200, control_panel_page, HTML)
    end

    def post_api_show_console(args, req)
      return unsupported_type(req) unless json?(req)
      $lumo.console.show
      req.respond(200, control_panel_page, HTML)
    end

    def get_api_code(args, req)
      req.respond(200, code_list_page(editable_files), HTML)
    end

    def get_api_autocomplete(args, req)
      req.respond(200, autocomplete_page, HTML)
    end

    def post_api_autocomplete(args, req)
      index = json_member(req, "index").to_i
      text = json_member(req, "text").to_s
      req.respond(200, $lumo.suggest_autocompletion(index: index, text: text).join("\n"), TEXT)
    end

    def get_api_code_edit(args, req)
      name = get_query_params(req)["file"].to_s
      return refuse_file(req, name) unless editable_file?(name)
      req.respond(200, editor_page(name, read_text(name)), HTML)
    end

    # Writes only a source file the game has loaded, so the endpoint can
    # neither create files nor reach outside the game; the hot reloader
    # then loads the new text like any other edit.
    def post_api_code_update(args, req)
      name = get_query_params(req)["file"].to_s
      return refuse_file(req, name) unless editable_file?(name)
      return unsupported_type(req) unless json?(req)
      code = json_member(req, "code")
      $lumo.write_file(name, code.to_s) unless code.nil?
      req.respond(200, editor_page(name, read_text(name)), HTML)
    end

    # A source file's latest backup by the file's own path ("/app/main.rb"),
    # or a backup file by its name in the archive ("/src_backup_app_main.rb",
    # "/archived/src_backup_app_main_1700000000.rb", as the change list
    # links them). 404 when there is no such backup.
    def get_src_backup(args, req)
      path = get_uri_and_query_string(req)[0].gsub("/korvex/", "")
      path = path[1..-1] while path.start_with?("/")
      return get_not_found(args, req) unless safe_relative_path?(path)
      name = path.split("/").last.to_s
      backup = name.start_with?("src_backup_") ? path : "src_backup_#{$lumo.backup_path_key(path)}.rb"
      text = read_file_or_nil("tmp/src_backup/#{backup}")
      return req.respond(404, "No backup of #{path} exists.\n", TEXT) if text.nil?
      req.respond(200, text, TEXT)
    end

    def get_api_changes(args, req)
      req.respond(200, read_text("tmp/src_backup/src_backup_changes.txt"), TEXT)
    end

    def get_static_file(args, req)
      file = static_file_for(req)
      req.respond(200, read_text(file[:path]), { "Content-Type" => file[:type] })
    end

    def get_cached_static_file(args, req)
      file = static_file_for(req)
      @static_file_cache ||= {}
      @static_file_cache[file[:key]] ||= read_text(file[:path])
      req.respond(200, @static_file_cache[file[:key]], { "Content-Type" => file[:type] })
    end

    # The game's loaded source files, as the hot reloader knows them.
    def editable_files
      $lumo.reload_history.keys.select { |name| editable_name?(name) }
    end

    def editable_file?(name)
      editable_name?(name) && $lumo.reload_history.key?(name)
    end

    private

    def editable_name?(name)
      name.end_with?(".rb") && safe_relative_path?(name)
    end

    def safe_relative_path?(path)
      return false if path.empty? || path.start_with?("/") || path.include?("\\") || path.include?("\0")
      path.split("/").none? { |segment| segment == ".." }
    end

    def refuse_file(req, name)
      req.respond(403, "Refused: #{name} is not one of the game's loaded source files.\n", TEXT)
    end

    def unsupported_type(req)
      given = req.header("Content-Type")
      req.respond(415, "Unsupported Media Type: this action takes a JSON body, sent with " \
                       "Content-Type: application/json (got #{given.nil? ? 'no Content-Type' : given.inspect}).\n",
                  TEXT)
    end

    def json_member(req, name)
      parsed = $lumo.parse_json(req.body.to_s)
      parsed.is_a?(Hash) ? parsed[name] : nil
    end

    def read_text(path)
      read_file_or_nil(path) || ""
    end

    def read_file_or_nil(path)
      $lumo.ffi_file.read(path)
    rescue Exception
      nil
    end

    def static_file_for(req)
      uri = match_candidate(req)[:uri]
      STATIC_FILES.find { |file| file[:key] == uri }
    end
  end
end
