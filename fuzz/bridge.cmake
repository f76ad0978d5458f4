# JSON record readers, the strict parser and the dispatcher's own commands.
varnholm_fuzz(fuzz_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_records.cpp
  DEPS varnholm_bridge varnholm_log)
# Redaction of the page's log messages.
varnholm_fuzz(fuzz_redact SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_redact.cpp DEPS varnholm_log)
