# The cells against peer tools, each printing its figures and ratio (see bench/README.md).
set(CMAKE_AUTOMOC OFF)
add_executable(bench_cells_pictures pictures_vs_peers.cpp)
target_link_libraries(bench_cells_pictures PRIVATE vl_options vl_cells PNG::PNG)
target_include_directories(bench_cells_pictures PRIVATE ${PROJECT_SOURCE_DIR}/bench/collections)

add_executable(bench_cells_bell bell_vs_swscale.cpp)
target_link_libraries(bench_cells_bell PRIVATE vl_options vl_cells PkgConfig::FFMPEG)
target_include_directories(bench_cells_bell PRIVATE ${PROJECT_SOURCE_DIR}/bench/collections)

add_executable(bench_cells_text text_fit_and_date.cpp)
target_link_libraries(bench_cells_text PRIVATE vl_options vl_cells)

add_executable(bench_cells_opaque opaque_vs_qt.cpp)
target_link_libraries(bench_cells_opaque PRIVATE vl_options vl_cells)
target_include_directories(bench_cells_opaque PRIVATE ${PROJECT_SOURCE_DIR}/bench/collections)

add_executable(bench_cells_thin thin_pictures.cpp)
target_link_libraries(bench_cells_thin PRIVATE vl_options vl_cells)
target_include_directories(bench_cells_thin PRIVATE ${PROJECT_SOURCE_DIR}/bench/collections)
