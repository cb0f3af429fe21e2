# Engine benchmarks (calc_bench): evaluate_expression on the workloads that grow, run with
# build/linux-release/bench/calc_bench.
add_executable(calc_bench ${CMAKE_CURRENT_LIST_DIR}/calc_bench.cpp)
target_link_libraries(calc_bench PRIVATE tallywick_calc tallywick_base benchmark::benchmark)
tallywick_target_defaults(calc_bench)
