# The session that runs one emulation, the protocol factory, the program and their tests.
target_sources(tarvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Session.cpp
)

tarvik_test(tarvik_session_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/SessionTest.cpp
  LIBS tarvik_core)
