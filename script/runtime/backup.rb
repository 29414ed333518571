# Keeps a copy of every source file the runtime loads under "tmp/src_backup":
# the latest version of each, every version in "archived/", and a list of
# what changed in this run, as text and as a page. Released games keep none.
module Lumo
  class Runtime
    module Backup
      BACKUP_DIR = "tmp/src_backup"
      BACKUP_CHANGES_TXT = "tmp/src_backup/src_backup_changes.txt"
      BACKUP_CHANGES_HTML = "tmp/src_backup/src_backup_changes.html"

      BACKUP_STYLE_SHEET = <<~CSS
        body { font-family: sans-serif; margin: 2em; color: #222; }
        h1 { font-size: 1.4em; }
        li { margin: 0.3em 0; }
        .at { color: #777; margin-left: 1em; }
        button { padding: 0.4em 1em; }
      CSS

      BACKUP_INDEX_PAGE = <<~HTML
        <!DOCTYPE html>
        <html>
        <head><meta charset="utf-8"><title>Korvex Source Code Backup</title>
        <link rel="stylesheet" href="src_backup.css"></head>
        <body>
        <h1>Korvex Source Code Backup</h1>
        <p>Every source file the game loads is copied here as it was loaded.</p>
        <p><a href="src_backup_changes.html">Recently changed files</a></p>
        </body>
        </html>
      HTML

      # Archives the file's current content. Returns nothing useful; a copy
      # that cannot be written is reported, and loading goes on.
      def backup_create(file)
        return if @production
        write_backup_file("#{BACKUP_DIR}/src_backup.css", BACKUP_STYLE_SHEET)
        write_backup_file("#{BACKUP_DIR}/src_backup_index.html", BACKUP_INDEX_PAGE)
        return if file.include?("src_backup")
        unless @backup_changes
          # The change list covers this run only.
          @backup_changes = []
          write_backup_file(BACKUP_CHANGES_TXT, "")
        end
        content = ffi_file.read(file)
        return if content.nil?
        key = backup_path_key(file)
        at = Time.now.to_i
        latest = "#{BACKUP_DIR}/src_backup_#{key}.rb"
        write_backup_file(archived_backup_path(key, at), content)
        write_backup_file(latest, content)
        @backup_changes.reject! { |change| change[:source] == file }
        @backup_changes << { latest: latest, at: at, source: file }
        write_backup_file(BACKUP_CHANGES_TXT, backup_changes_text)
        write_backup_file(BACKUP_CHANGES_HTML, backup_changes_page)
        nil
      end

      # The moment the game became ready, for the tools that watch it.
      def backup_boot_time
        return if @production
        write_backup_file("#{BACKUP_DIR}/boot.txt", Time.now.to_i.to_s)
      end

      # "app/enemy.rb" becomes "app_enemy".
      def backup_path_key(file)
        file.gsub("/", "_").gsub(".rb", "")
      end

      private

      # Two versions of one file archived in the same second both stay.
      def archived_backup_path(key, at)
        @backup_archived_names ||= {}
        base = "#{BACKUP_DIR}/archived/src_backup_#{key}_#{at}"
        path = "#{base}.rb"
        n = 1
        while @backup_archived_names[path]
          path = "#{base}-#{n}.rb"
          n += 1
        end
        @backup_archived_names[path] = true
        path
      end

      def backup_changes_text
        @backup_changes.map { |c| "#{c[:latest]}, #{c[:at]}, #{c[:source]}" }.join("\n") + "\n"
      end

      def backup_changes_page
        archive_url = backup_archive_url
        items = @backup_changes.reverse.map do |c|
          href = Lumo::Html.path_to_href(c[:latest].split("/").last)
          "<li><a href=\"#{Lumo::Html.escape(href)}\">#{Lumo::Html.escape(c[:source])}</a>" \
          "<span class=\"at\">#{Lumo::Html.escape(Time.at(c[:at]).to_s)}</span></li>"
        end
        open_code = '$lumo.open_game_dir "../tmp/src_backup/archived"'
        <<~HTML
          <!DOCTYPE html>
          <html>
          <head><meta charset="utf-8"><title>Korvex Source Code Backup</title>
          <link rel="stylesheet" href="src_backup.css"></head>
          <body>
          <h1>Korvex Source Code Backup</h1>
          <p><button onclick="openArchive()">Open the archive folder</button></p>
          <p>Every version loaded is kept in <a href="#{Lumo::Html.escape(archive_url)}">#{Lumo::Html.escape(archive_url)}</a></p>
          <h2>Recently Changed</h2>
          <ul>
          #{items.join("\n")}
          </ul>
          <script>
          function openArchive() {
            fetch("/korvex/eval/", { method: "POST", headers: { "Content-Type": "application/json" },
                                     body: JSON.stringify({ code: #{open_code.inspect} }) });
          }
          </script>
          </body>
          </html>
        HTML
      end

      def backup_archive_url
        path = File.expand_path(File.join(get_base_dir, "#{BACKUP_DIR}/archived"))
        "file://#{path.gsub(" ", "%20")}"
      end

      # Straight through the file bridge: these are the runtime's own files,
      # and the name of the mailbox's backup must not look like a mailbox
      # write (that would take the mailbox again and again).
      def write_backup_file(path, text)
        return true if ffi_file.write_root(path, text)
        unless @backup_failure_reported
          @backup_failure_reported = true
          runtime_log(3, "* WARNING: The source backup =#{path}= could not be written; backups are incomplete.")
        end
        false
      end
    end

    include Backup
  end
end
