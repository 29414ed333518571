# The developer pages. Every name and text that comes from the game is
# escaped; every link and request of a page carries the run's token, so a
# developer who opened one page with it keeps it while clicking around.
module Lumo
  class Api
    NAV_LINKS = [
      ["/", "Home", false],
      ["/docs.html", "Docs", true],
      ["/src_backup_changes.html", "Source Code Backup", false],
      ["/korvex/control_panel/", "Control Panel", false],
      ["/korvex/eval/", "Console", false],
      ["/korvex/log/", "Logs", false],
      ["/korvex/code/", "Code", false]
    ].freeze

    CONTROL_PANEL_ACTIONS = [
      ["Show Console", "/korvex/show_console/"],
      ["Reset Game", "/korvex/reset/"],
      ["Record Gameplay", "/korvex/record/"],
      ["Stop Recording", "/korvex/record_stop/"],
      ["Replay Recording", "/korvex/replay/"]
    ].freeze

    PAGE_STYLE = "body{font-family:sans-serif;margin:1.5em;max-width:60em}" \
                 "ul.nav{list-style:none;padding:0}ul.nav li{display:inline;margin-right:1em}" \
                 "textarea{width:100%;font-family:monospace}pre{background:#eee;padding:.5em;white-space:pre-wrap}" \
                 ".notice{color:#080;font-weight:bold}"

    # The shared script: posts JSON with the token and hands back the text.
    PAGE_SCRIPT = "function korvexPost(path, body, done) {" \
                  " fetch(path, {method: 'POST', headers: {'Content-Type': 'application/json'," \
                  " 'X-Korvex-Token': KORVEX_TOKEN}, body: JSON.stringify(body)})" \
                  ".then(function (r) { return r.text().then(function (t) { done(t, r.status); }); }); }"

    def links
      items = NAV_LINKS.map do |href, text, public_page|
        target = public_page ? href : with_token(href)
        "<li><a href=\"#{h(target)}\">#{h(text)}</a></li>"
      end
      "<ul class=\"nav\">#{items.join}</ul>"
    end

    def page(title, body)
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>#{h(title)}</title>" \
      "<style>#{PAGE_STYLE}</style>" \
      "<script>var KORVEX_TOKEN = \"#{h(token)}\";\n#{PAGE_SCRIPT}</script></head>\n" \
      "<body>#{links}\n#{body}\n</body></html>\n"
    end

    def index_page
      page("Korvex Lumo Documentation",
           "<h1>Korvex Lumo</h1><p>Developer pages of the running game.</p>")
    end

    def eval_page
      port = $lumo.ffi_misc.httpserver_port || 9001
      usage = "curl -H 'Content-Type: application/json' -H '#{TOKEN_HEADER}: #{token}' " \
              "-d '{\"code\": \"1 + 1\"}' http://127.0.0.1:#{port}/korvex/eval/"
      page("Eval", <<-HTML)
<h1>Eval</h1>
<textarea id="code" rows="12"># Ruby code to run inside the game; the last value is shown.
$lumo.args.state</textarea>
<p><button id="submit" onclick="korvexPost('/korvex/eval/', {code: document.getElementById('code').value},
 function (t) { document.getElementById('result').textContent = t; })">Submit</button></p>
<h2>Eval Result:</h2>
<pre id="result"></pre>
<p>From a command line: <code>#{h(usage)}</code></p>
      HTML
    end

    def control_panel_page
      buttons = CONTROL_PANEL_ACTIONS.map do |label, path|
        "<button onclick=\"act('#{h(path)}')\">#{h(label)}</button> "
      end.join
      page("console", <<-HTML)
<h1>Control Panel</h1>
<p>#{buttons}</p>
<p id="notice" class="notice"></p>
<script>
function act(path) {
  korvexPost(path, {}, function (t, status) {
    var notice = document.getElementById('notice');
    notice.textContent = status == 200 ? 'successful' : t;
    setTimeout(function () { notice.textContent = ''; }, 3000);
  });
}
</script>
      HTML
    end

    def code_list_page(files)
      items = files.map do |name|
        href = with_token("/korvex/code/edit/?file=#{Lumo::Html.path_to_href(name)}")
        "<li><a href=\"#{h(href)}\">#{h(name)}</a></li>"
      end
      page("Korvex Lumo Documentation", "<h1>Code</h1><ul>#{items.join}</ul>")
    end

    def editor_page(name, text)
      target = "/korvex/code/update/?file=#{Lumo::Html.path_to_href(name)}"
      page("Korvex Lumo Documentation", <<-HTML)
<h1>#{h(name)}</h1>
<textarea id="code" rows="30">#{h(text)}</textarea>
<p><button onclick="korvexPost('#{h(target)}', {code: document.getElementById('code').value},
 function (t, status) { document.getElementById('notice').textContent = status == 200 ? 'saved' : t; })">Save</button>
<span id="notice" class="notice"></span></p>
      HTML
    end

    def autocomplete_page
      page("Korvex Lumo Documentation", <<-HTML)
<h1>Autocomplete</h1>
<p>Index: <input id="index" value="27"></p>
<textarea id="text" rows="12">def tick args
  args.state.</textarea>
<p><button onclick="korvexPost('/korvex/autocomplete/',
 {index: parseInt(document.getElementById('index').value, 10), text: document.getElementById('text').value},
 function (t) { document.getElementById('result').textContent = t; })">Suggest</button></p>
<pre id="result"></pre>
      HTML
    end

    private

    def h(text)
      Lumo::Html.escape(text)
    end

    def token
      $lumo.ffi_misc.httpserver_token.to_s
    end

    def with_token(href)
      separator = href.include?("?") ? "&" : "?"
      "#{href}#{separator}token=#{token}"
    end
  end
end
