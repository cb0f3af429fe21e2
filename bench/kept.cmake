# The kept calculations: start-up reading history.txt, the list drawn in a frame, a keep.
add_executable(kept_bench ${CMAKE_CURRENT_LIST_DIR}/kept_bench.cpp)
target_link_libraries(kept_bench PRIVATE tallywick_app tallywick_window_headless tallywick_clipboard_headless
  tallywick_accessibility_none benchmark::benchmark benchmark::benchmark_main)
tallywick_target_defaults(kept_bench)
