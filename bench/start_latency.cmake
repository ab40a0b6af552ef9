# Start latency: bench/start_latency.py runs the program and start_probe.exe, which starts and stops
# it remotely while it shows a colour tick over the screen; the first frame's colour tells when it
# was grabbed.
if(WIN32)
    add_executable(start_probe ${CMAKE_SOURCE_DIR}/bench/start_probe.cpp)
    target_link_libraries(start_probe PRIVATE gdi32 user32 winmm)
    set_target_properties(start_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
