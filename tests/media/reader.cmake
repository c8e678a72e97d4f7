# File reader and engine factory tests; clips are generated with the ffmpeg tool at test time.
vexto_add_test(test_reader
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/reader_test_main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/reader_support.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/reader_formats_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/reader_playback_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/reader_robustness_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/reader_interlaced_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/reader_time_test.cpp
  LIBS vexto_media_factory vexto_media_reader vexto_media_writer vexto_test_support
  TIMEOUT 600)

# The program's instruments: levels, loudness, black pictures, alarm timing.
vexto_add_test(test_meter
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/meter_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/reader_support.cpp
  LIBS vexto_media_meter vexto_media_factory vexto_media_reader vexto_test_support
    GTest::gtest_main
  TIMEOUT 120)
