# bench_window: the real main window offscreen (open, save, tab change, letter jump, sort
# switch, Find, each with its repaint; memory) beside bare SQLite and the list's repaint.
trovella_bench(window tv_app SQLite::SQLite3 Qt6::Widgets Qt6::Test)
target_sources(bench_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windowbare.cpp)
