# The session that runs one emulation, the protocol factory, the program and their tests.
target_sources(tarvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolFactory.cpp)

# Waiting for the stop requests of the headless program belongs to the platform layer.
target_sources(platform PRIVATE ${PROJECT_SOURCE_DIR}/platform/StopSignals.cpp)

# The program's own parts beside the core: its command line and its log on standard output.
add_library(tarvik_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app/HeadlessOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/StdoutLogSink.cpp)
tarvik_warnings(tarvik_app)
target_link_libraries(tarvik_app PUBLIC tarvik_core)

tarvik_test(tarvik_session_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/SessionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/app/tests/HeadlessOptionsTest.cpp
  LIBS tarvik_app)

# The emulator program; it lands in <build>/bin.
add_executable(tarvik ${CMAKE_CURRENT_LIST_DIR}/app/main.cpp)
tarvik_warnings(tarvik)
target_link_libraries(tarvik PRIVATE tarvik_app)
