# The script layer's files, in load order (paths relative to script/, without ".rb").
set(KORVEX_SCRIPT_FILES
  runtime
  runtime/file_access
  runtime/c_bridge
  runtime/async_require
  runtime/hotload
  numeric
  easing
  grid
  top_level
)
