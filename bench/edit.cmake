# Editing benchmarks: keystrokes with and without the undo history, hit-testing a long line.
add_executable(edit_bench ${CMAKE_CURRENT_LIST_DIR}/edit_bench.cpp)
target_link_libraries(edit_bench PRIVATE tallywick_edit tallywick_clipboard_headless tallywick_draw tallywick_font
  benchmark::benchmark benchmark::benchmark_main)
tallywick_target_defaults(edit_bench)
