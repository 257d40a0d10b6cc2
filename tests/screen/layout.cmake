# Region list and merge (no display), image choice, layout and cell lists (offscreen), and the
# show builder on two offscreen monitors from a screens file.
vl_add_test(screen_region_tests SOURCES region_test.cpp literal_merge.h LIBS vl_regions)
vl_add_test(screen_image_choice_tests SOURCES image_choice_test.cpp LIBS vl_screen)
vl_add_test(screen_layout_tests QT SOURCES screen_layout_test.cpp fake_show_host.h LIBS vl_screen)
vl_add_test(screen_builder_tests QT SOURCES show_builder_test.cpp fake_show_host.h LIBS vl_screen vl_test_support
            QPA "offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/two_screens.json")
vl_add_test(screen_program_tests QT SOURCES show_program_test.cpp LIBS Qt6::Core)
add_dependencies(screen_program_tests Vistaloom)
