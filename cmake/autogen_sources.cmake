# Automoc's scan reruns when a file it scanned changes, not when a file joins its target: a
# new header with Q_OBJECT would not be moc'ed until something else changed. Each target's
# source list goes into a header of the target (the scan reads it, so it counts among the
# scan's inputs), rewritten only when the list changes; scripts/build configures again when a
# folder gains or loses a file, so a new file changes the list and the scan runs again.
function(mirevo_rescan_on_new_sources target)
  get_target_property(srcs ${target} SOURCES)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.h)
  string(REPLACE ";" "\n// " body "${srcs}")
  file(WRITE ${list_file}.tmp "// The sources of ${target}, for automoc's rescan.\n// ${body}\n")
  file(COPY_FILE ${list_file}.tmp ${list_file} ONLY_IF_DIFFERENT)
  target_sources(${target} PRIVATE ${list_file})
endfunction()
