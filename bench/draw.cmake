# Drawing benchmarks: the clear against memset, and one whole frame's content.
add_executable(draw_bench ${CMAKE_CURRENT_LIST_DIR}/draw_bench.cpp)
target_link_libraries(draw_bench PRIVATE tallywick_draw tallywick_font benchmark::benchmark benchmark::benchmark_main)
tallywick_target_defaults(draw_bench)
