# The fitting loop and the picture arithmetic (no Qt needed).
vl_add_test(text_fit_tests SOURCES text_fit_test.cpp LIBS vl_cells)
vl_add_test(picture_fit_tests SOURCES picture_fit_test.cpp LIBS vl_cells)

# The cells on the offscreen platform: base and debug cell, quote and date cells, resampling,
# every picture format, movie stills and broken files.
vl_add_test(cells_tests QT
            SOURCES sbase_frame_test.cpp quote_frame_test.cpp resample_test.cpp picture_source_test.cpp
                    image_frame_test.cpp picture_fixtures.h
            LIBS vl_cells vl_test_support PkgConfig::OPENJPEG)

# Real cells on a real window under Xvfb, with a screenshot to look at.
vl_add_test(cells_display_test DISPLAY SOURCES cells_display_test.cpp picture_fixtures.h
            LIBS vl_cells vl_test_support PkgConfig::OPENJPEG)
