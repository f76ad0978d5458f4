# Single running instance: lock file + Unix socket in the private runtime folder.
target_sources(varnholm_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/linux/single_instance.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/linux/autostart.cpp)
