# Worker benchmarks (worker_bench): the hand-over of a quick snapshot, and how long a newer
# snapshot takes to get its answer while a long evaluation runs (the stop latency). Run with
# build/linux-release/bench/worker_bench.
add_executable(worker_bench ${CMAKE_CURRENT_LIST_DIR}/worker_bench.cpp)
target_link_libraries(worker_bench PRIVATE tallywick_app tallywick_window_headless tallywick_clipboard_headless
  benchmark::benchmark)
tallywick_target_defaults(worker_bench)
