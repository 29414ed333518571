# The scaled variants of sprite images for HD rendering: "name@200.png"
# beside "name.png" is the same picture at twice the size. Scanned once at
# boot; the engine picks the variant for the window's scale percent.
module Lumo
  class Runtime
    TEXTURE_ATLAS_SCALES = [100, 125, 150, 200, 250, 300, 400]

    def get_texture_atlas(sprites_directory)
      directory = texture_atlas_directory(sprites_directory)
      debug = cli_arguments.key?(:debug_texture_atlases)
      if debug
        puts "* DETERMINING TEXTURE ATLASES - Begin: #{Time.now}"
        puts "* DETERMINING TEXTURE ATLASES - Search Directory: #{directory}"
      end
      files = []
      texture_atlas_collect(directory, files)
      descriptions = files.map { |stat| texture_atlas_describe(directory, stat[:path]) }
      atlas = {}
      descriptions.each do |description|
        next unless description[:scale] == 100
        related = descriptions.select do |other|
          other[:directory_name] == description[:directory_name] &&
            other[:atlas_name] == description[:atlas_name]
        end
        next unless related.length > 1
        atlas[texture_atlas_join(directory, description[:relative_path])] =
          texture_atlas_entry(directory, description, related)
      end
      puts "* DETERMINING TEXTURE ATLASES - End: #{Time.now}" if debug
      atlas
    end

    def texture_atlas_directory(sprites_directory)
      directory = (sprites_directory || "").to_s.strip
      return "sprites" if directory == "" || directory == "." || directory == "./" || directory.include?("..")
      directory = directory[1..-1] if directory.start_with?("/")
      directory = directory[0..-2] if directory.end_with?("/")
      directory
    end

    def texture_atlas_join(directory, name)
      directory == "" ? name : "#{directory}/#{name}"
    end

    # Every file below the directory, as its stat Hash. Hidden directories
    # (a name starting with ".") are not searched.
    def texture_atlas_collect(directory, files)
      ffi_file.list(directory).each do |name|
        path = texture_atlas_join(directory, name)
        stat = ffi_file.stat(path)
        next unless stat
        if stat[:file_type] == :directory
          texture_atlas_collect(path, files) unless name.start_with?(".")
        else
          files << stat
        end
      end
      files
    end

    def texture_atlas_describe(directory, path)
      slash = path.rindex("/")
      base_name = slash ? path[(slash + 1)..-1] : path
      directory_name = slash ? path[0...slash] : "."
      parts = base_name.split(".")
      if parts.length <= 1
        name = parts[0] || ""
        extension = ""
      elsif parts.length == 2
        if parts[0] == ""
          name = ".#{parts[1]}"
          extension = nil
        else
          name = parts[0]
          extension = parts[1]
        end
      else
        name = parts[0..-2].join(".")
        extension = parts[-1]
      end

      at_parts = name.split("@")
      atlas_name = nil
      scale = nil
      if at_parts.length <= 1
        atlas_name = at_parts[0] || ""
        scale = 100
      elsif at_parts.length == 2
        atlas_name = at_parts[0]
        scale = at_parts[1].to_i.to_s == at_parts[1] ? at_parts[1].to_i : 100
      end

      # Only the leading directory is cut: the same text deeper in the path
      # (sprites/mysprites/...) is part of the file's name.
      relative_path = path.start_with?(directory) ? path[directory.length..-1] : path
      relative_path = relative_path[1..-1] if relative_path.start_with?("/")
      {
        relative_path: relative_path,
        directory_name: directory_name,
        name: name,
        atlas_name: atlas_name,
        scale: scale,
        extension: extension
      }
    end

    def texture_atlas_entry(directory, description, related)
      variants = {}
      TEXTURE_ATLAS_SCALES.each do |percent|
        found = percent == 100 ? description : related.find { |other| other[:scale] == percent }
        variants[percent] = found
      end
      variants[125] ||= variants[100]
      variants[150] ||= variants[100]
      variants[200] ||= variants[100]
      variants[250] ||= variants[125]
      variants[300] ||= variants[150]
      variants[400] ||= variants[200]
      entry = {}
      TEXTURE_ATLAS_SCALES.each do |percent|
        variant = variants[percent]
        entry[:"texture_#{percent}"] = texture_atlas_join(directory, variant[:relative_path])
        entry[:"texture_#{percent}_scale_enum"] = variant[:scale]
      end
      entry
    end
  end
end
