# Running helper tools (systemctl) with captured output and a time limit.
set(VARNHOLM_SYSTEMCTL "/usr/bin/systemctl" CACHE FILEPATH "systemctl the background task is managed with")
target_sources(varnholm_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/linux/spawn.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/linux/spawn.cpp PROPERTIES
  COMPILE_DEFINITIONS "VARNHOLM_SYSTEMCTL=\"${VARNHOLM_SYSTEMCTL}\"")
