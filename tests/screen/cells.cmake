# The fitting loop (in a fake font and in real fonts) and the picture arithmetic.
vl_add_test(text_fit_tests QT SOURCES text_fit_test.cpp LIBS vl_cells)
vl_add_test(picture_fit_tests SOURCES picture_fit_test.cpp LIBS vl_cells)

# The cells on the offscreen platform: base and debug cell, quote and date cells, resampling,
# every picture format (decoded in bands against Qt's whole decode), movie stills and broken files.
vl_add_test(cells_tests QT
            SOURCES sbase_frame_test.cpp quote_frame_test.cpp resample_test.cpp picture_pixels_test.cpp
                    picture_source_test.cpp jpeg2000_source_test.cpp picture_bands_test.cpp image_frame_test.cpp
                    picture_fixtures.h literal_reduce.h same_pixels.h reference_decoders.h
            LIBS vl_cells vl_test_support PkgConfig::OPENJPEG PNG::PNG TIFF::TIFF)

# What a render may hold and what it does without memory, through a counting allocator that
# replaces operator new, so it is a program of its own.
vl_add_test(render_bounds_tests QT SOURCES render_bounds_test.cpp picture_fixtures.h
            LIBS vl_cells vl_test_support PkgConfig::OPENJPEG)

# Real cells on a real window under Xvfb, with a screenshot to look at.
vl_add_test(cells_display_test DISPLAY SOURCES cells_display_test.cpp picture_fixtures.h
            LIBS vl_cells vl_test_support PkgConfig::OPENJPEG PNG::PNG)

# Decoding ahead on worker threads (also under ThreadSanitizer).
vl_add_test(picture_ahead_tests QT SOURCES picture_ahead_test.cpp picture_fixtures.h
            LIBS vl_cells vl_test_support PkgConfig::OPENJPEG LABELS threads)

# The real program over JPEG 2000 pictures that keep their decoder processes busy, ended with Esc
# under Xvfb.
vl_add_test(jpeg2000_program_display_test SOURCES jpeg2000_program_display_test.cpp LIBS Qt6::Gui DISPLAY)
add_dependencies(jpeg2000_program_display_test Vistaloom)
