# The merge of adjacent regions for 1 to 3 monitors at 3 x 3, 10 x 10 and 20 x 20 (against the
# literal rule where that finishes), and a whole screen build with fake cells.
add_executable(bench_screen_merge merge_regions.cpp)
target_link_libraries(bench_screen_merge PRIVATE vl_options vl_regions)
add_executable(bench_screen_build screen_build.cpp)
target_link_libraries(bench_screen_build PRIVATE vl_options vl_screen)
